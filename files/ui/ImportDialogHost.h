#pragma once

#include "analysis/IReferenceReaderHost.h"

#include <string>

class CReferenceChannel;
class QWidget;

// The program's answers to the reference readers: the "Import File" dialog over the readers'
// presets, the "Select Record" array chooser, and the facts of the open board system, which its
// owner keeps current.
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
    // From now on each question reads the facts of the system open at that moment (the main
    // window's host, which outlives systems being closed and reopened).
    void FollowOpenSystem() { m_followOpenSystem = true; }

    bool RunImportDialog(ReferenceImportFields& fields) override;
    bool ChooseArray(const std::vector<CRecordInfo>& arrays, int& index) override;
    int GetMasterBitsPerSample() const override { return Facts().bitsPerSample; }
    int GetMasterBytesPerSample() const override { return Facts().bytesPerSample; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return Facts().maxSamplesPerChannel; }
    double GetCurrentSampleRate() const override { return Facts().sampleRate; }
    std::uint32_t GetCurrentPreTrigger() const override { return Facts().preTrigger; }

private:
    BoardFacts Facts() const { return m_followOpenSystem ? CurrentBoardFacts() : m_facts; }

    QWidget* m_parent;
    BoardFacts m_facts;
    bool m_followOpenSystem = false;
};
