// The byte-order readers and writers (imagefiles/byte_order.h) under the
// codecs' own names.
#pragma once

#include "imagefiles/byte_order.h"

namespace vantelo::codecs {

using vantelo::appendBe16;
using vantelo::appendBe32;
using vantelo::appendLe16;
using vantelo::appendLe32;
using vantelo::be16;
using vantelo::be32;
using vantelo::le16;
using vantelo::le32;
using vantelo::putBe16;
using vantelo::putBe32;
using vantelo::putLe16;
using vantelo::putLe32;

}  // namespace vantelo::codecs
