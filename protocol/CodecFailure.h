#pragma once

// Why a body did not decode. The reply side meets the last three; a
// request that is not the one form field is the service side's own.
enum class CodecFailure {
    None,
    NotAForm,       // the request body is not the one form field
    NotHex,         // the text holds a character that is not hex
    NotWholeBlocks, // hex, but not whole cipher blocks: a cut body
    WrongKey,       // whole blocks that do not decrypt to UTF-8 under this key
};
