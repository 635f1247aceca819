// Reference-counted objects, automation errors and the class registrar: the
// part of the class registry that an in-process library needs. It is header
// only, so a library loaded at run time links none of the program's code and
// shares no state with it beyond the registrar it is handed.
//
// Objects live on one thread (the program's user-interface thread), so the
// counts are plain integers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Types that cross the boundary between a program and a library it loads keep
// their type information visible, so that dynamic_cast and catch agree on both
// sides.
#define KORVELL_COM_VISIBLE __attribute__((visibility("default")))

namespace korvell::com {

// Base of every object a library hands out. An object starts with no
// reference; the first Ptr that takes it holds the first one, and the object
// deletes itself when its last reference goes.
class KORVELL_COM_VISIBLE Unknown {
 public:
  Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  std::uint32_t AddRef() { return ++references_; }
  std::uint32_t Release() {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t references() const { return references_; }

 protected:
  // Deleting through the virtual destructor frees the object with the code
  // of the module that made it.
  virtual ~Unknown() = default;

 private:
  std::uint32_t references_ = 0;
};

// A counted reference, empty or holding one reference to its object.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  explicit Ptr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  Ptr(const Ptr& other) : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ptr(const Ptr<U>& other) : Ptr(static_cast<T*>(other.get())) {}
  ~Ptr() { reset(); }

  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const Ptr& a, const Ptr& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

template <class T, class... Args>
Ptr<T> make(Args&&... args) {
  return Ptr<T>(new T(std::forward<Args>(args)...));
}

// The interface an object of type Ptr<Unknown> offers as T, or an empty
// reference when it offers none.
template <class T>
Ptr<T> query(const Ptr<Unknown>& object) {
  return Ptr<T>(dynamic_cast<T*>(object.get()));
}

// An automation error: the run-time error number a caller sees, and its text.
class KORVELL_COM_VISIBLE Error : public std::runtime_error {
 public:
  Error(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// The run-time errors objects raise, with the texts callers know them by.
inline constexpr int kInvalidArgument = 5;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kNoSuchMember = 438;
inline constexpr int kDuplicateKey = 457;

inline Error makeError(int number) {
  switch (number) {
    case kInvalidArgument:
      return Error(number, "Invalid procedure call or argument");
    case kSubscriptOutOfRange:
      return Error(number, "Subscript out of range");
    case kTypeMismatch:
      return Error(number, "Type mismatch");
    case kNoSuchMember:
      return Error(number, "Object doesn't support this property or method");
    case kDuplicateKey:
      return Error(number, "This key is already associated with an element of this collection");
  }
  return Error(number, "Application-defined or object-defined error");
}

// Makes a new object of one class.
using Factory = Ptr<Unknown> (*)();

// What a library is handed to make its classes known, each under its
// programmatic name ("library.Class").
class KORVELL_COM_VISIBLE ClassRegistrar {
 public:
  virtual void registerClass(std::string_view name, Factory factory) = 0;

 protected:
  ~ClassRegistrar() = default;
};

// The one function an in-process library exports: it registers its creatable
// classes and returns 0, or returns non-zero when it cannot serve.
inline constexpr const char* kEntryPoint = "korvell_com_register";
using EntryPoint = int (*)(ClassRegistrar* registrar);

}  // namespace korvell::com
