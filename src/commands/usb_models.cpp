// The USB printer models a process adds to the built-in table.
#include "tavlen.h"
#include "transport/argument_note.h"
#include "transport/connection.h"
#include "transport/site_codes.h"
#include "transport/usb_ids.h"

extern "C" TAVLEN_API int32_t LBL_AddUsbPrinterId(uint32_t vendorId, uint32_t productId) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::site::kAddUsbPrinterId);
    const std::int32_t r = tavlen::usb::AddId(vendorId, productId);
    if (r == 0) return 0;
    using tavlen::ArgumentNote;
    if (r == tavlen::site::kUsbIdListFull) {
        return tavlen::StoreNoted(r, ArgumentNote("vendorId, productId").Text("64 models were added already"));
    }
    if (vendorId > 0xFFFF) return tavlen::StoreNoted(r, tavlen::RangeNote("vendorId", vendorId, 0, 0xFFFF));
    if (productId > 0xFFFF) return tavlen::StoreNoted(r, tavlen::RangeNote("productId", productId, 0, 0xFFFF));
    return tavlen::StoreNoted(r, ArgumentNote("vendorId, productId").Text("only one of the two is 0"));
}
