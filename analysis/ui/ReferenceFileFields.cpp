/*
 * Hands a reference waveform's file parameters to the modal import dialog and copies the answers
 * back only after OK, so the caller's struct is either updated as a whole or left untouched.
 */
#include "analysis/ui/ReferenceFileFields.h"

#include "files/ui/ImportDlg.h"

bool EditReferenceFileFields(QWidget* parent, ReferenceFileFields& fields, std::uint32_t mask)
{
    CImportDlg dlg(parent);
    dlg.BitsPerSample = fields.BitsPerSample;
    dlg.BytesPerSample = fields.BytesPerSample;
    dlg.SamplesPerRecord = fields.SamplesPerRecord;
    dlg.SamplesPerSecond = fields.SamplesPerSecond;
    dlg.PreTriggerSamples = fields.PreTriggerSamples;
    dlg.InputRangeId = fields.InputRangeId;
    dlg.ProbeAttenuation = fields.ProbeAttenuation;
    dlg.FirstSample = fields.FirstSample;
    // The dialog holds this count signed. A count of 3000000000 goes in as -1294967296, and the
    // cast back after OK restores 3000000000 if it was not edited.
    dlg.SampleCount = static_cast<std::int32_t>(fields.SampleCount);
    dlg.EnableMask = mask;
    if (dlg.DoModal() != platform::IDOK)
        return false;
    fields.BitsPerSample = dlg.BitsPerSample;
    fields.BytesPerSample = dlg.BytesPerSample;
    fields.SamplesPerRecord = dlg.SamplesPerRecord;
    fields.SamplesPerSecond = dlg.SamplesPerSecond;
    fields.PreTriggerSamples = dlg.PreTriggerSamples;
    fields.InputRangeId = dlg.InputRangeId;
    fields.ProbeAttenuation = dlg.ProbeAttenuation;
    fields.FirstSample = dlg.FirstSample;
    fields.SampleCount = static_cast<std::uint32_t>(dlg.SampleCount);
    return true;
}
