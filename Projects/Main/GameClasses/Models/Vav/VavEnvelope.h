// The envelopes of the particle-effect engine: every numeric parameter of an emitter
// or a modifier is one, a constant or a periodic wave advanced with the system's
// internal time. Their parameters are stored in templates as comma-separated text.
#ifndef VAV_ENVELOPE_H
#define VAV_ENVELOPE_H

#include "MRTC_Str.h"
#include "MRTC_Types.h"

class CRegistry;

namespace vav
{

enum
{
	VAV_ENVELOPE_VALUE = 1,
	VAV_ENVELOPE_PERIOD = 2,
};

class CVavEnvelope
{
public:
	int32 m_Type; // VAV_ENVELOPE_VALUE or VAV_ENVELOPE_PERIOD

	explicit CVavEnvelope(int32 _Type) : m_Type(_Type) {}
	virtual ~CVavEnvelope() {}

	// Advances the envelope by the internal time step (periodic envelopes only).
	virtual void update(fp32 _T) { (void)_T; }
	virtual fp32 evaluate() = 0;
	virtual fp32 getValue() = 0;
	// Descriptor texts: the envelope's name, its parameter kinds and its ranges (a
	// minimum and a maximum per parameter, "i" unbounded).
	virtual CStr getName() const = 0;
	virtual CStr getKinds() const = 0;
	virtual CStr getRanges() const = 0;
	// The parameters as the template stores them, and back. parse reads any text: a
	// missing or non-numeric piece is 0.
	virtual CStr print() const = 0;
	virtual void parse(const CStr& _Params) = 0;

	// Stores the envelope as the child NAME_INDEX of the "Envelopes" node (an existing
	// child of that name is taken out and reused) with "ParamIndex", "Type" and
	// "Params", appended as the node's last child.
	void write(int _iParam, CRegistry* _pEnvelopes) const;
};

class CVavEnvelope_Value : public CVavEnvelope
{
public:
	fp32 m_Value;

	explicit CVavEnvelope_Value(fp32 _Value = 0.0f) : CVavEnvelope(VAV_ENVELOPE_VALUE), m_Value(_Value) {}

	fp32 evaluate() override { return m_Value; }
	fp32 getValue() override { return m_Value; }
	CStr getName() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	// "%f" with the value.
	CStr print() const override;
	// The first piece is the value.
	void parse(const CStr& _Params) override;
};

// A wave between centre - amplitude and centre + amplitude; its argument is
// frequency x time + phase, time the internal time accumulated by update.
class CVavEnvelope_Period : public CVavEnvelope
{
public:
	fp32 m_Centre;
	fp32 m_Jitter;
	fp32 m_Amplitude;
	fp32 m_AmpNoise;
	fp32 m_Bias;
	uint8 m_Waveform; // 0 smooth, 1 linear, 2 square; any other value evaluates to 0
	fp32 m_Phase;
	fp32 m_Time;
	fp32 m_Frequency;

	// The eight parameters in parameter order; time 0.
	CVavEnvelope_Period(fp32 _Frequency = 0.0f, fp32 _Centre = 0.0f, fp32 _Amplitude = 0.0f, fp32 _AmpNoise = 0.0f,
		fp32 _Jitter = 0.0f, fp32 _Bias = 0.0f, uint8 _Waveform = 0, fp32 _Phase = 0.0f);

	void update(fp32 _T) override { m_Time += _T; }
	fp32 evaluate() override;
	// The amplitude.
	fp32 getValue() override { return m_Amplitude; }
	CStr getName() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	// "%f,%f,%f,%f,%f,%f,%d,%f": frequency, centre, amplitude, amplitude noise, jitter,
	// bias, waveform, phase.
	CStr print() const override;
	// Eight pieces in that order; the waveform keeps the low 8 bits of its integer.
	// The time is not changed.
	void parse(const CStr& _Params) override;
};

// A new envelope of the type (VAV_ENVELOPE_VALUE or VAV_ENVELOPE_PERIOD, every field
// 0) with the text parsed into it; null for any other type. The caller owns it.
CVavEnvelope* CreateEnvelope(int _Type, const CStr& _Params);

} // namespace vav

#endif
