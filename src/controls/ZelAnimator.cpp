/*
 * Animates one geometry property of a widget. Start takes over the options and both values, a
 * QVariantAnimation serves as the clock, Step turns elapsed time into a percentage and applies
 * AnimationValue, and Finished sets the end value and reports it.
 */
#include "controls/ZelAnimator.h"

#include <QVariantAnimation>
#include <cmath>

int AnimationValue(const TAnimationOptions& options, int fromValue, int toValue, int percent) {
    const long double e = std::clamp(percent, 0, 100);
    const long double delta = (long double)toValue - fromValue;
    const long double coefficient = delta / 10000.0L;
    long double value;
    // From 0 to 625 at 50 percent, ease-in gives 156, ease-out 468 and linear 312; truncation
    // rounds toward the start value.
    if (options.Quadratic)
        value = options.EaseOut ? -coefficient * (e - 100) * (e - 100) + delta : e * e * coefficient;
    else
        value = e * delta / 100.0L;
    return fromValue + int(std::trunc(value));
}

void SetAnimatedProperty(QWidget* target, quint8 property, int value) {
    if (!target) return;
    switch (property) {
    case apLeft:
        target->move(value, target->y());
        break;
    case apTop:
        target->move(target->x(), value);
        break;
    // Equal limits mean a fixed width, which resize could not change, so the limits move along.
    case apWidth:
        if (target->minimumWidth() == target->maximumWidth())
            target->setFixedWidth(std::max(0, value));
        else
            target->resize(value, target->height());
        break;
    case apHeight:
        if (target->minimumHeight() == target->maximumHeight())
            target->setFixedHeight(std::max(0, value));
        else
            target->resize(target->width(), value);
        break;
    default:
        return;
    }
    target->update();
    if (QWidget* parent = target->parentWidget()) parent->update();
}

TZelAnimator::TZelAnimator(QObject* owner) : QObject(owner) {
    FAnimation = new QVariantAnimation(this);
    // The animation only keeps the time; the curve is ours.
    FAnimation->setStartValue(0);
    FAnimation->setEndValue(100);
    connect(FAnimation, &QVariantAnimation::valueChanged, this, &TZelAnimator::Step);
    connect(FAnimation, &QVariantAnimation::finished, this, &TZelAnimator::Finished);
}

TZelAnimator::~TZelAnimator() {
    FRunning = false;
    // Disconnected before stopping, so neither Step nor OnFinish runs during destruction.
    FAnimation->disconnect(this);
    FAnimation->stop();
}

bool TZelAnimator::Start(int fromValue, int toValue) {
    if (FRunning) return false;
    FRunOptions.Assign(Options);
    FFromValue = fromValue;
    FToValue = toValue;
    FCurrentValue = fromValue;
    // Set before start(), which can emit valueChanged at once.
    FRunning = true;
    // At least 1 ms, because Step divides by the duration.
    FAnimation->setDuration(std::max(1, FRunOptions.Duration));
    FAnimation->start();
    return true;
}

bool TZelAnimator::IsIdle() const {
    return !FRunning;
}

void TZelAnimator::Step() {
    if (!FRunning || FAnimation->state() != QAbstractAnimation::Running) return;
    // 64-bit arithmetic keeps long runs from overflowing; 130 of 400 ms gives 32.
    const int percent = int(qint64(FAnimation->currentTime()) * 100 / FAnimation->duration());
    const int value = AnimationValue(FRunOptions, FFromValue, FToValue, percent);
    if (value == FCurrentValue) return;
    FCurrentValue = value;
    SetAnimatedProperty(FRunOptions.Target, FRunOptions.AnimatedProperty, value);
}

void TZelAnimator::Finished() {
    if (!FRunning) return;
    FCurrentValue = FToValue;
    SetAnimatedProperty(FRunOptions.Target, FRunOptions.AnimatedProperty, FToValue);
    // Cleared before the callback, so OnFinish can call Start again.
    FRunning = false;
    if (OnFinish) OnFinish(this);
}
