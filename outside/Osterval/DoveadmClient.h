#pragma once
// Dovecot's doveadm HTTP API: one POST of a JSON command list per call, behind the API key.
//
// The API speaks plain HTTP, so it is only used on this machine (a loopback address): the key and
// the addresses never cross a network in the clear. Commands and answers are JSON built and read
// by a JSON library, so an address is always data, never part of the request's text.
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace osterval {

class DoveadmClient {
 public:
  DoveadmClient(std::string url, std::string key) : url_(std::move(url)), key_(std::move(key)) {}

  // Runs one command ("user", "mailboxList", "aclSet" ...) with its parameters; on success `result`
  // is the command's answer (the second element of its "doveadmResponse"). A command the server
  // refused leaves its exit code in `exitCode` when given (0 for another failure).
  bool Run(const std::string& command, const nlohmann::json& parameters, nlohmann::json& result, std::string& error,
           int* exitCode = nullptr);
  // doveadm's exit code for a user the server does not know (EX_NOUSER).
  static constexpr int kNoSuchUser = 67;

  // The URL is http://<loopback address or localhost>[:port]/path; false with a text otherwise.
  static bool CheckUrl(const std::string& url, std::string& error);

  std::chrono::milliseconds timeout{30000};

 private:
  bool Post(const std::string& body, std::string& answer, std::string& error);

  std::string url_;
  std::string key_;
};

}  // namespace osterval
