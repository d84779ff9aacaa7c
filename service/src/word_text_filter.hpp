#pragma once
// The pandoc filter that shapes an answer's text for Word: bare addresses become links, formulas
// lose what Word's equations cannot show (colours) and keep their numbers (\tag), the model's
// "thinking" block becomes a labelled quiet box, and quotes inside quotes keep their depth.
namespace quorv::service {

extern const char* const kWordTextFilter;

}  // namespace quorv::service
