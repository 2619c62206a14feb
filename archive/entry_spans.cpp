// The overlap rule (see entry_spans.h). Archives list their entries in the
// order of their data, so one pass in list order settles nearly every case
// without memory; any other order is sorted in a table from the platform's
// allocator (heapsort: no recursion, no library).
#include "archive/entry_spans.h"

#include "archive/entry_list.h"
#include "platform/platform.h"

namespace {

struct Span {
  int64_t start;
  int64_t end;  // exclusive
};

Span SpanOf(const ALEntry& entry) {
  return {entry.localHeaderOffset, static_cast<int64_t>(entry.DataOffset()) + entry.compressedSize};
}

void SiftDown(Span* spans, int32_t root, int32_t count) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && spans[child + 1].start > spans[child].start) ++child;
    if (spans[root].start >= spans[child].start) return;
    Span kept = spans[root];
    spans[root] = spans[child];
    spans[child] = kept;
    root = child;
  }
}

void SortByStart(Span* spans, int32_t count) {
  for (int32_t i = count / 2 - 1; i >= 0; --i) SiftDown(spans, i, count);
  for (int32_t last = count - 1; last > 0; --last) {
    Span kept = spans[0];
    spans[0] = spans[last];
    spans[last] = kept;
    SiftDown(spans, 0, last);
  }
}

}  // namespace

int EntrySpansAreDisjoint(EntryList& list, int64_t directoryStart, int64_t directoryEnd) {
  int32_t count = list.Count();
  // The usual layout: spans in list order, one after the other, all before
  // the directory.
  bool ordered = true;
  int64_t reached = 0;
  for (int32_t i = 0; i < count && ordered; ++i) {
    Span span = SpanOf(list[i]);
    ordered = span.start >= reached;
    reached = span.end;
  }
  if (ordered && reached <= directoryStart) return 1;

  bool withDirectory = directoryEnd > directoryStart;
  int32_t total = count + (withDirectory ? 1 : 0);
  Span* spans = static_cast<Span*>(Sys().Allocate(sizeof(Span) * static_cast<size_t>(total)));
  if (!spans) return -1;
  for (int32_t i = 0; i < count; ++i) spans[i] = SpanOf(list[i]);
  if (withDirectory) spans[count] = {directoryStart, directoryEnd};
  SortByStart(spans, total);
  bool disjoint = true;
  for (int32_t i = 1; i < total && disjoint; ++i) disjoint = spans[i].start >= spans[i - 1].end;
  Sys().Free(spans);
  return disjoint ? 1 : 0;
}
