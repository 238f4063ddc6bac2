#include "platform/desktop/qt/window_system_descriptor.h"

#include <dlfcn.h>

#include <QGuiApplication>

namespace qtdesk {

int windowSystemDescriptor() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return -1;
    // libxcb is already loaded by Qt's xcb plugin; the program does not link it itself.
    void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return -1;
    using GetDescriptor = int (*)(xcb_connection_t*);
    auto getDescriptor = reinterpret_cast<GetDescriptor>(dlsym(library, "xcb_get_file_descriptor"));
    const int fd = getDescriptor != nullptr ? getDescriptor(x11->connection()) : -1;
    dlclose(library);
    return fd;
#else
    return -1;
#endif
}

}  // namespace qtdesk
