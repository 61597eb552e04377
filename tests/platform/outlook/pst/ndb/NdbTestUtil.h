#pragma once
// Helpers shared by the node database tests: deterministic content and deep comparison.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/support/NdbConsistency.h"

namespace ndb_test {

// Bytes of a file from an offset (the whole file when size is -1); fewer when the file ends.
inline std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset = 0,
                                      std::size_t size = static_cast<std::size_t>(-1)) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  uint64_t length = static_cast<uint64_t>(in.tellg());
  if (offset >= length) return {};
  std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(size, length - offset));
  std::vector<uint8_t> out(count);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
  return out;
}

inline void WriteBytesAt(const std::string& path, uint64_t offset,
                         const std::vector<uint8_t>& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ with the seed and the position, so that misplaced or swapped data shows.
inline pst::Bytes Pattern(std::size_t size, uint32_t seed) {
  pst::Bytes out(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x);
  }
  return out;
}

inline pst::NodeContent Content(const std::vector<std::size_t>& blockSizes, uint32_t seed) {
  pst::NodeContent content;
  for (std::size_t i = 0; i < blockSizes.size(); ++i) {
    content.blocks.push_back(Pattern(blockSizes[i], seed * 1000u + static_cast<uint32_t>(i)));
  }
  return content;
}

// A node's whole content as read from a file.
inline bool ReadContent(pst::INodeSource& source, pst::NodeContent& content, std::string& error) {
  std::vector<pst::NID> nids;
  if (!source.ReadBlocks(content.blocks, error) || !source.ListSubnodes(nids, error)) return false;
  for (pst::NID nid : nids) {
    auto sub = source.OpenSubnode(nid, error);
    if (!sub || !ReadContent(*sub, content.subnodes[nid], error)) return false;
  }
  return true;
}

// Runs a program (no shell) with its output captured; its exit status, or -1 when it could not
// run to an end.
inline int RunProgram(const std::vector<std::string>& argv, std::string& output) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, buffer + n);
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool OnPath(const std::string& program) {
  std::string out;
  return RunProgram({"sh", "-c", "command -v " + program}, out) == 0;
}

// Compares a node as read from a file with the content it was written from, sub-nodes included.
inline void ExpectContent(pst::INodeSource& source, const pst::NodeContent& expected,
                          const std::string& where) {
  std::string error;
  std::vector<pst::Bytes> blocks;
  ASSERT_TRUE(source.ReadBlocks(blocks, error)) << where << ": " << error;
  ASSERT_EQ(blocks.size(), expected.blocks.size()) << where;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i], expected.blocks[i]) << where << " block " << i;
  }
  // A block at a time, as a paged reader reads it.
  std::size_t count = 0;
  ASSERT_TRUE(source.CountBlocks(count, error)) << where << ": " << error;
  ASSERT_EQ(count, expected.blocks.size()) << where;
  for (std::size_t i = 0; i < count; ++i) {
    pst::Bytes block;
    ASSERT_TRUE(source.ReadBlock(i, block, error)) << where << ": " << error;
    ASSERT_EQ(block, expected.blocks[i]) << where << " block " << i << " read alone";
  }
  std::vector<pst::NID> nids;
  ASSERT_TRUE(source.ListSubnodes(nids, error)) << where << ": " << error;
  ASSERT_EQ(nids.size(), expected.subnodes.size()) << where;
  auto it = expected.subnodes.begin();
  for (pst::NID nid : nids) {
    ASSERT_EQ(nid, it->first) << where;
    auto sub = source.OpenSubnode(nid, error);
    ASSERT_NE(sub, nullptr) << where << ": " << error;
    ExpectContent(*sub, it->second, where + "/" + pst::Hex(nid));
    ++it;
  }
}

inline void ExpectNode(pst::NdbFile& file, pst::NID nid, const pst::NodeContent& expected) {
  std::string error;
  auto source = file.OpenNode(nid, error);
  ASSERT_NE(source, nullptr) << error;
  ExpectContent(*source, expected, "node " + pst::Hex(nid));
}

// A full consistency walk that must pass; returns the report.
inline pst_test::ConsistencyReport ExpectConsistent(pst::NdbFile& file) {
  pst_test::ConsistencyReport report;
  std::string error;
  EXPECT_TRUE(pst_test::CheckConsistency(file, report, error)) << error;
  return report;
}

}  // namespace ndb_test
