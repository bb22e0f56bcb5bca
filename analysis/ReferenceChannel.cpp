#include "analysis/ReferenceChannel.h"

#include "core/Config.h"
#include "core/LogFile.h"

CReferenceChannel::CReferenceChannel() = default;

CReferenceChannel::~CReferenceChannel()
{
    Free();
}

bool CReferenceChannel::Init(int index)
{
    if (index < 0 || index >= CConfig::kMaxReferenceChannels) {
        LogPrintf("[199] Invalid reference channel index %d", index);
        return false;
    }
    m_config = &CConfig::Instance().ReferenceChannels[index];
    CopyFromConfig();
    return true;
}

bool CReferenceChannel::ReloadFileParameters()
{
    if (!m_config) {
        LogPrintf("[448] Config is NULL");
        return false;
    }
    CopyFromConfig();
    return true;
}

void CReferenceChannel::CopyFromConfig()
{
    m_path = m_config->Path;
    m_bitsPerSample = static_cast<std::uint32_t>(m_config->BitsPerSample);
    m_bytesPerSample = static_cast<std::uint32_t>(m_config->BytesPerSample);
    m_samplesPerRecord = m_config->SamplesPerRecord;
    m_samplesPerSecond = m_config->SamplesPerSecond;
    m_inputRange = static_cast<std::uint32_t>(m_config->FileInputRangeId);
    m_probeAttenuation = m_config->FileProbeAttenuation;
    m_firstSample = m_config->FirstSample;
    m_sampleCount = m_config->SampleCount;
    m_haveFileParams = m_config->HaveFileParams ? 1 : 0;
}

bool CReferenceChannel::Load(const std::string&, bool)
{
    Free();
    std::lock_guard lock(m_lock);
    m_cancelled = 0;
    return false;
}

void CReferenceChannel::Free()
{
    std::lock_guard lock(m_lock);
    m_hasSamples = false;
}

bool CReferenceChannel::IsLoaded() const
{
    std::lock_guard lock(m_lock);
    return m_haveFileParams != 0 && m_hasSamples;
}
