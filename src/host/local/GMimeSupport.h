#pragma once

// Include after <gmime/gmime.h>: its GLib headers use names that Qt defines as macros.

#include <memory>

namespace host::local::gmime {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference to a GObject.
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GChars = std::unique_ptr<char, GFree>;

// Starts GMime once per process, on first use.
inline void init()
{
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

}   // namespace host::local::gmime
