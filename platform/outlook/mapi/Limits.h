#pragma once
// The limits of the message model, which every store, item file and conversion keeps, so that a
// message one of them accepts is one every other can take in.
namespace mapi {

// Messages embedded in messages nest at most this deep. A PST nests each embedding two sub-node
// levels down (the attachment, then the message) within the 32 its node database allows, with
// room left for the LTP's own sub-nodes; the other containers follow the same bound.
constexpr int kMaxEmbeddingDepth = 14;

}  // namespace mapi
