// Loaded into xdg-desktop-portal-wlr alone (LD_PRELOAD) by the sway test. xdg-desktop-portal-wlr 0.7
// starts a cast only once wlr-screencopy has offered a DMA-BUF format for the output, which
// sway's software renderer never does ("unable to receive a valid format from wlr_screencopy").
// Each frame's offer is completed here with a DMA-BUF entry of the shared-memory format; finding
// no GPU to allocate such buffers, the portal then casts through shared memory, as it would
// have with the shared-memory offer alone. Nothing else of the portal, sway or PipeWire changes.
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <wayland-client-core.h>

namespace {

constexpr const char* kFrameInterface = "zwlr_screencopy_frame_v1";
constexpr std::uint32_t kShmArgb8888 = 0;
constexpr std::uint32_t kShmXrgb8888 = 1;

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

/// zwlr_screencopy_frame_v1's events, in the protocol's order.
struct FrameListener {
    void (*buffer)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*flags)(void*, wl_proxy*, std::uint32_t);
    void (*ready)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*failed)(void*, wl_proxy*);
    void (*damage)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*linuxDmabuf)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*bufferDone)(void*, wl_proxy*);
};

/// What the compositor offered for one frame until its offer is done.
struct Offer {
    std::uint32_t shmFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool dmabuf = false;
};

std::mutex mutex;
const FrameListener* portalListener = nullptr; // the portal's one listener for every frame
std::map<wl_proxy*, Offer> offers;

void onBuffer(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height,
              std::uint32_t stride) {
    {
        std::lock_guard lock(mutex);
        offers[frame] = Offer{format, width, height, false};
    }
    portalListener->buffer(data, frame, format, width, height, stride);
}

void onFlags(void* data, wl_proxy* frame, std::uint32_t flags) { portalListener->flags(data, frame, flags); }

void onReady(void* data, wl_proxy* frame, std::uint32_t secondsHigh, std::uint32_t secondsLow,
             std::uint32_t nanoseconds) {
    portalListener->ready(data, frame, secondsHigh, secondsLow, nanoseconds);
}

void onFailed(void* data, wl_proxy* frame) { portalListener->failed(data, frame); }

void onDamage(void* data, wl_proxy* frame, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
    portalListener->damage(data, frame, x, y, width, height);
}

void onLinuxDmabuf(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
                   std::uint32_t height) {
    {
        std::lock_guard lock(mutex);
        offers[frame].dmabuf = true;
    }
    portalListener->linuxDmabuf(data, frame, format, width, height);
}

void onBufferDone(void* data, wl_proxy* frame) {
    Offer offer;
    bool complete = true;
    {
        std::lock_guard lock(mutex);
        if (const auto found = offers.find(frame); found != offers.end()) {
            offer = found->second;
            complete = offer.dmabuf;
            offers.erase(found);
        }
    }
    if (!complete) {
        const std::uint32_t drmFormat = offer.shmFormat == kShmArgb8888   ? fourcc('A', 'R', '2', '4')
                                        : offer.shmFormat == kShmXrgb8888 ? fourcc('X', 'R', '2', '4')
                                                                          : offer.shmFormat;
        portalListener->linuxDmabuf(data, frame, drmFormat, offer.width, offer.height);
    }
    portalListener->bufferDone(data, frame);
}

const FrameListener kCompletingListener{onBuffer, onFlags,       onReady,     onFailed,
                                        onDamage, onLinuxDmabuf, onBufferDone};

} // namespace

extern "C" int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    using AddListener = int (*)(wl_proxy*, void (**)(void), void*);
    static const auto next = reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    if (std::strcmp(wl_proxy_get_class(proxy), kFrameInterface) == 0) {
        portalListener = reinterpret_cast<const FrameListener*>(implementation);
        return next(
            proxy, reinterpret_cast<void (**)(void)>(const_cast<FrameListener*>(&kCompletingListener)), data);
    }
    return next(proxy, implementation, data);
}
