// How a feature plugs into the layer below it: the lower layer declares an interface whose
// operations do nothing, calls `Installed<Interface>::get()`, and the program installs the
// real implementation at start-up. Tests install their own for as long as a test runs.
//
// Why one interface object per seam instead of link-time functions or loose hooks: the
// program's start-up names every plugged-in feature in one place, a test can replace any of
// them without relinking, and a seam that nothing has filled yet is visibly the interface's
// own do-nothing base.
#pragma once

namespace session {

template <class Interface>
class Installed {
  public:
    static Interface& get() { return *slot(); }
    // nullptr puts back the do-nothing base.
    static void set(Interface* implementation) {
        slot() = implementation != nullptr ? implementation : &nothingInstalled();
    }

  private:
    static Interface& nothingInstalled() {
        static Interface none;
        return none;
    }
    static Interface*& slot() {
        static Interface* current = &nothingInstalled();
        return current;
    }
};

// Installs an implementation for the lifetime of the guard and then puts back what was there.
template <class Interface>
class ScopedInstall {
  public:
    explicit ScopedInstall(Interface* implementation) : previous_(&Installed<Interface>::get()) {
        Installed<Interface>::set(implementation);
    }
    ~ScopedInstall() { Installed<Interface>::set(previous_); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

  private:
    Interface* previous_;
};

// An object that keeps state of its own, reached from below while its owner has it installed:
// nothing installed is nullptr, and callers then do without it. Unlike Installed there is no
// do-nothing stand-in, since a stand-in that kept state would be the very global the owner
// replaces.
template <class Object>
class InstalledObject {
  public:
    static Object* find() { return slot(); }
    static void set(Object* object) { slot() = object; }

  private:
    static Object*& slot() {
        static Object* current = nullptr;
        return current;
    }
};

// Installs an object for the lifetime of the guard and then puts back what was there.
template <class Object>
class ScopedObject {
  public:
    explicit ScopedObject(Object* object) : previous_(InstalledObject<Object>::find()) {
        InstalledObject<Object>::set(object);
    }
    ~ScopedObject() { InstalledObject<Object>::set(previous_); }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;

  private:
    Object* previous_;
};

}  // namespace session
