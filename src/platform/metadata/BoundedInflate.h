#pragma once
// A zlib stream inflated with a bound on what it may grow to: a few kilobytes of deflate can unpack to
// gigabytes.
#include <QByteArray>

// The inflated bytes; empty when the stream is damaged, cut short or would grow past limit bytes.
QByteArray InflateAtMost(const QByteArray& in, quint64 limit);
