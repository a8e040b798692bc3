#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace quillock::shell {

// The shared state objects of the program, one per type, registered at
// start-up and kept until the process ends.
class StateRegistry {
 public:
  // REQUIRES: no state of type T yet.
  template <class T>
  T& manage(std::unique_ptr<T> state) {
    T& ref = *state;
    auto [it, inserted] = slots_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
    if (!inserted) std::abort();
    return ref;
  }

  // REQUIRES: a state of type T was registered.
  template <class T>
  T& get() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    if (it == slots_.end()) std::abort();
    return *static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace quillock::shell
