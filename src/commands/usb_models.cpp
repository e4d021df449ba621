// The USB printer models a process adds to the built-in table.
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/site_codes.h"
#include "transport/usb_ids.h"

extern "C" TAVLEN_API int32_t LBL_AddUsbPrinterId(uint32_t vendorId, uint32_t productId) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::site::kAddUsbPrinterId);
    const std::int32_t r = tavlen::usb::AddId(vendorId, productId);
    return r == 0 ? 0 : tavlen::StoreError(r);
}
