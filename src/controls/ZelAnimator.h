#pragma once
// Moves one property of a control (left, top, width or height) from one value to another over a given time,
// evenly or along a quadratic curve that starts or ends slowly. It runs on the main thread, stepped by a Qt
// animation, and tells its owner when a run has ended.
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

enum TAnimatedProperty : quint8 { apLeft = 0, apTop = 1, apWidth = 2, apHeight = 3 };

struct TAnimationOptions {
    int Duration = 500; // milliseconds
    quint8 AnimatedProperty = apWidth;
    bool Quadratic = true;
    // With Quadratic: fast first and slow at the end; otherwise slow first.
    bool EaseOut = false;
    QPointer<QWidget> Target;

    void Assign(const TAnimationOptions& other) { *this = other; }
};

// The value of a run at a whole percentage of its time (0..100): fromValue plus the curve's share of the
// distance, truncated toward zero.
int AnimationValue(const TAnimationOptions& options, int fromValue, int toValue, int percent);
// Writes the value into the target's animated property. A width or height the control keeps fixed in its
// layout stays fixed at the new value.
void SetAnimatedProperty(QWidget* target, quint8 property, int value);

class TZelAnimator : public QObject {
    Q_OBJECT
public:
    explicit TZelAnimator(QObject* owner = nullptr);
    // A run still going is stopped; its end is not reported.
    ~TZelAnimator() override;

    TAnimationOptions Options;
    // Called when a run has ended (its last value applied).
    std::function<void(TZelAnimator*)> OnFinish;

    // Starts a run from one value to the other with a copy of the options; false while a run is going on.
    bool Start(int fromValue, int toValue);
    bool IsIdle() const;
    // The value applied last.
    int CurrentValue() const { return FCurrentValue; }

private:
    void Step();
    void Finished();

    QVariantAnimation* FAnimation = nullptr;
    TAnimationOptions FRunOptions;
    int FFromValue = 0;
    int FToValue = 0;
    int FCurrentValue = 0;
    bool FRunning = false;
};
