#pragma once

// The library's side of TessarelImpl::OpaqueState (tessarel/Tessarel.h): the
// state object is built in the object's own storage, so it costs no
// allocation, and its size is checked against the storage at compile time.

#include <cstddef>
#include <new>

#include "tessarel/Tessarel.h"

namespace TessarelImpl {

template <typename State, std::size_t SizeBytes>
OpaqueState<State, SizeBytes>::OpaqueState() {
    static_assert(sizeof(State) <= SizeBytes, "the state outgrew its storage");
    static_assert(alignof(State) <= 16, "the storage is 16-byte aligned");
    new (m_bytes) State();
}

template <typename State, std::size_t SizeBytes>
OpaqueState<State, SizeBytes>::OpaqueState(const OpaqueState& other) {
    new (m_bytes) State(other.get());
}

template <typename State, std::size_t SizeBytes>
OpaqueState<State, SizeBytes>& OpaqueState<State, SizeBytes>::operator=(const OpaqueState& other) {
    get() = other.get();
    return *this;
}

template <typename State, std::size_t SizeBytes>
OpaqueState<State, SizeBytes>::~OpaqueState() {
    get().~State();
}

template <typename State, std::size_t SizeBytes>
State& OpaqueState<State, SizeBytes>::get() noexcept {
    return *std::launder(reinterpret_cast<State*>(m_bytes));
}

template <typename State, std::size_t SizeBytes>
const State& OpaqueState<State, SizeBytes>::get() const noexcept {
    return *std::launder(reinterpret_cast<const State*>(m_bytes));
}

}  // namespace TessarelImpl
