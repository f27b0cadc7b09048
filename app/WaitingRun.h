#pragma once

#include "engine/run/TaskProcessor.h"

#include <QPointer>

/// A screen's hold on the run that it serves. A run that has left the screen's stage is out of
/// reach, so that neither a late notification nor a second click meets what its thread is using.
template<typename Processor, TaskProcessor::Stage stage>
class WaitingRun
{
public:
    WaitingRun() = default;
    explicit WaitingRun(Processor *processor)
        : m_processor(processor)
    {}

    /// Null unless the run is waiting in the screen's stage.
    Processor *get() const
    {
        return m_processor && m_processor->stage() == stage ? m_processor.data() : nullptr;
    }

    void proceed() const
    {
        if (Processor *processor = get())
            processor->proceed();
    }

    void cancel() const
    {
        if (Processor *processor = get())
            processor->cancelAndQuit();
    }

private:
    QPointer<Processor> m_processor;
};
