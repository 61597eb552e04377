#pragma once
// The limits of the message model, which every store, item file and conversion keeps, so that a
// message one of them accepts is one every other can take in.
#include <cstdint>

namespace mapi {

// MS-OXMSG 2.2.1 and 2.2.2: a message file holds at most 2048 recipient and 2048 attachment
// storages. Readers of outside messages hold one message to the same, so that what they take in
// can be saved, and so that a hostile message cannot cost without bound.
constexpr uint32_t kMaxRecipients = 2048;
constexpr uint32_t kMaxAttachments = 2048;

// Messages embedded in messages nest at most this deep. A PST nests each embedding two sub-node
// levels down (the attachment, then the message) within the 32 its node database allows, with
// room left for the LTP's own sub-nodes; the other containers follow the same bound.
constexpr int kMaxEmbeddingDepth = 14;

}  // namespace mapi
