#include "JpegEncoder.h"

#include "CaptureError.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <new>
#include <string>

namespace vexa {
namespace {

constexpr int kQuality = 100;
/// The encoder's first output block: half a byte a pixel (a desktop at quality 100 takes about
/// 0.1), at least kFewestOutputBytes and at most kMostFirstOutputBytes; it doubles when full.
constexpr std::size_t kFewestOutputBytes = 16 * 1024;
constexpr std::size_t kMostFirstOutputBytes = 256 * 1024;
constexpr const char* kOutOfStreamMemory = "メモリストリームの拡大中にメモリが足りなくなりました";

/// Turns a fatal libjpeg error into a jump back to the encoder; drops warnings and traces.
struct ErrorHandler {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    bool outOfStreamMemory = false;
};

void onFatalError(j_common_ptr info) {
    auto* handler = reinterpret_cast<ErrorHandler*>(info->err);
    std::longjmp(handler->jump, 1);
}

void onMessage(j_common_ptr, int) {}

/// Writes the encoded bytes into a vector that grows as needed.
struct VectorDestination {
    jpeg_destination_mgr manager{};
    std::vector<std::uint8_t>* bytes = nullptr;
    ErrorHandler* errors = nullptr;
};

void startOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->manager.next_output_byte = destination->bytes->data();
    destination->manager.free_in_buffer = destination->bytes->size();
}

boolean growOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    std::vector<std::uint8_t>& bytes = *destination->bytes;
    const std::size_t used = bytes.size();
    bool grown = true;
    try {
        bytes.resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) {
        // Outside the handler: the jump below must not leave an exception behind.
        destination->errors->outOfStreamMemory = true;
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    }
    destination->manager.next_output_byte = bytes.data() + used;
    destination->manager.free_in_buffer = bytes.size() - used;
    return TRUE;
}

void finishOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->manager.free_in_buffer);
}

/// The libjpeg part, kept free of objects with destructors so that the error jump skips none.
/// Returns 0, or the library's message code of a fatal error.
int compress(const FrameView& picture, unsigned restartInterval, VectorDestination& destination,
             ErrorHandler& errors) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onFatalError;
    errors.manager.emit_message = onMessage;
    if (setjmp(errors.jump) != 0) {
        const int code = errors.manager.msg_code;
        jpeg_destroy_compress(&info);
        return code == 0 ? -1 : code;
    }
    jpeg_create_compress(&info);
    destination.manager.init_destination = startOutput;
    destination.manager.empty_output_buffer = growOutput;
    destination.manager.term_destination = finishOutput;
    info.dest = &destination.manager;

    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&info, kQuality, TRUE);
    info.restart_interval = restartInterval;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = picture.row(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return 0;
}

} // namespace

std::vector<std::uint8_t> encodeJpegWithRestarts(const FrameView& picture, unsigned restartInterval) {
    std::vector<std::uint8_t> bytes;
    try {
        const std::size_t pixels =
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
        bytes.resize(std::clamp(pixels / 2, kFewestOutputBytes, kMostFirstOutputBytes));
    } catch (const std::bad_alloc&) {
        throw CaptureError(kOutOfStreamMemory);
    }
    ErrorHandler errors;
    VectorDestination destination;
    destination.bytes = &bytes;
    destination.errors = &errors;
    const int code = compress(picture, restartInterval, destination, errors);
    if (errors.outOfStreamMemory) {
        throw CaptureError(kOutOfStreamMemory);
    }
    if (code != 0) {
        throw CaptureError("JPEG エラー #" + std::to_string(code));
    }
    return bytes;
}

std::vector<std::uint8_t> encodeJpeg(const FrameView& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return {};
    }
    return encodeJpegWithRestarts(picture, 0);
}

} // namespace vexa
