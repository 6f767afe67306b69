#pragma once
// Builds one visitor from several lambdas, for std::visit over variants.

namespace corbel {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace corbel
