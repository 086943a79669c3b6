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
        // The classes of the types whose instances this program checks, made here once and
        // kept: GLib makes a class on first use under a lock of its own that the thread
        // sanitizer cannot see, while every thread passes this initialisation first.
        for (const GType type : {INTERNET_ADDRESS_TYPE_MAILBOX, INTERNET_ADDRESS_TYPE_GROUP, GMIME_TYPE_PART,
                                 GMIME_TYPE_TEXT_PART, GMIME_TYPE_MULTIPART, GMIME_TYPE_MESSAGE_PART})
            g_type_class_ref(type);
        return true;
    }();
    (void)initialised;
}

}   // namespace host::local::gmime
