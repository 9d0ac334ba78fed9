// Feeds arbitrary file contents to the key/value list reader (the name list
// and states.txt): nothing in a file may crash the reader, and whatever it
// read must come back unchanged after a write and a second read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/key_value_list.h"
#include "devices/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  mlink::KeyValueList list = mlink::KeyValueList::fromBytes(bytes);

  for (const std::string& line : list.lines()) {
    (void)mlink::printableText(line);
    if (const auto kv = mlink::splitKeyValue(line)) (void)list.lookup(kv->first);
  }
  // A store with a name taken from the input itself, line breaks and all.
  const std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  list.store("Z0", name);

  const mlink::KeyValueList::Encoded written = list.toBytes();
  const mlink::KeyValueList reread = mlink::KeyValueList::fromBytes(written.bytes);
  if (reread.lines() != list.lines() || reread.encoding() != written.encoding) __builtin_trap();
  return 0;
}
