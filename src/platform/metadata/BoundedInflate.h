#pragma once
// A zlib stream inflated with a bound on what it may grow to: a few kilobytes of deflate can unpack to
// gigabytes.
#include <QByteArray>

// The inflated bytes; empty when the stream is damaged, cut short or would grow past limit bytes.
QByteArray InflateAtMost(const QByteArray& in, quint64 limit);

// The first size bytes the stream inflates to, where a header says how many it must give (a picture's
// rows). The result grows with what the stream gives, never made at the claimed size first; what the stream
// holds past them is not read. Empty when the stream is damaged or ends before giving them all.
QByteArray InflateFirst(const QByteArray& in, quint64 size);
