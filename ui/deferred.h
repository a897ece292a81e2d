// A window part made on first use, so that start-up builds only what the main
// window shows: `Deferred<TAboutBox> AboutBox;` reads like the pointer it stands for.
#pragma once

#include <functional>
#include <utility>

template <class T>
class Deferred {
public:
    // How to make it (it is owned by its Qt parent from then on).
    void setMaker(std::function<T*()> make) { make_ = std::move(make); }
    T* get() const
    {
        if (!made_ && make_)
            made_ = make_();
        return made_;
    }
    // Whether it has been made yet.
    bool made() const { return made_ != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }

private:
    std::function<T*()> make_;
    mutable T* made_ = nullptr;
};
