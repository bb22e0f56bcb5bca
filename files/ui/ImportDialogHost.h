#pragma once

#include "analysis/IReferenceReaderHost.h"

#include <string>

class CReferenceChannel;
class QWidget;

// The program's answers to the reference readers: the "Import File" dialog over the readers'
// presets, and the facts of the open board system, which its owner keeps current.
class CImportDialogHost : public IReferenceReaderHost
{
public:
    struct BoardFacts
    {
        int bitsPerSample = 0;
        int bytesPerSample = 0;
        std::uint64_t maxSamplesPerChannel = 0;
        double sampleRate = 0.0;
        std::uint32_t preTrigger = 0;
    };

    // The facts of the open board system's master board and of the acquisition settings now.
    static BoardFacts CurrentBoardFacts();
    // Loads the file into the channel (CReferenceChannel::Load, asking the user): through the
    // reader host in place, or this host over the open system's facts when none is.
    static bool LoadAsking(CReferenceChannel& channel, const std::string& path, QWidget* parent);

    explicit CImportDialogHost(QWidget* parent = nullptr) : m_parent(parent) {}
    CImportDialogHost(QWidget* parent, const BoardFacts& facts) : m_parent(parent), m_facts(facts) {}
    void SetBoardFacts(const BoardFacts& facts) { m_facts = facts; }

    bool RunImportDialog(ReferenceImportFields& fields) override;
    bool ChooseArray(const std::vector<CRecordInfo>& arrays, int& index) override;
    int GetMasterBitsPerSample() const override { return m_facts.bitsPerSample; }
    int GetMasterBytesPerSample() const override { return m_facts.bytesPerSample; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return m_facts.maxSamplesPerChannel; }
    double GetCurrentSampleRate() const override { return m_facts.sampleRate; }
    std::uint32_t GetCurrentPreTrigger() const override { return m_facts.preTrigger; }

private:
    QWidget* m_parent;
    BoardFacts m_facts;
};
