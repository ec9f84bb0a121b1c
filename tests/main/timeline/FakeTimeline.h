/*
 * Implements the time-line interface on a plain vector of path and time pairs, looked up by linear
 * search. Files are appended in call order and take their time from Capture, which a test must
 * fill beforehand; sorting waits for Resort.
 */
#pragma once
// A time line for the model tests: it knows each file's capture time and keeps the items in time order.
#include "main/timeline/TimeSync.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

class FakeTimeline : public TTimelineAccess {
public:
    std::map<QString, double> Capture; // what reading a file's metadata would give
    std::vector<std::pair<QString, double>> Items;
    // Counts calls of Resort, so a test can tell that an unchanged alignment did not sort again.
    int Resorts = 0;

    QStringList FilePaths() const override {
        QStringList out;
        for (const auto& i : Items)
            out << i.first;
        return out;
    }
    bool ItemDateTime(const QString& path, double& dt) const override {
        for (const auto& i : Items)
            if (i.first == path) {
                dt = i.second;
                return true;
            }
        return false;
    }
    bool SetItemDateTime(const QString& path, double dt) override {
        for (auto& i : Items)
            if (i.first == path) {
                i.second = dt;
                return true;
            }
        return false;
    }
    void AddFiles(const QStringList& paths) override {
        for (const QString& p : paths)
            Items.push_back({p, Capture.count(p) ? Capture[p] : NoDateTime});
    }
    void Resort() override {
        ++Resorts;
        // A stable sort keeps items of equal time in the order they had.
        std::stable_sort(Items.begin(), Items.end(),
                         [](auto& a, auto& b) { return CompareTimes(a.second, b.second) < 0; });
    }
    void Clear() override { Items.clear(); }
    double TimeOf(const QString& p) const {
        double dt = NoDateTime;
        // The result can be ignored because a missing path leaves dt at NoDateTime.
        ItemDateTime(p, dt);
        return dt;
    }
};
