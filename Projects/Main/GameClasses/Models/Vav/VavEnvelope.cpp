/*
 * Makes envelopes from comma-separated text, evaluates them and writes them to a registry as text
 * again. CreateEnvelope picks the class by type number and parse fills it; write stores the type
 * number beside the output of print, so the pair is what CreateEnvelope needs to rebuild the
 * envelope. The field order in print and parse must therefore stay the same.
 */
#include "VavEnvelope.h"
#include "VavWaveShapes.h"

#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"

#include <climits>
#include <cstdlib>

namespace vav
{

namespace
{
// Splits off the text before the next comma (all of it when none is left).
fp32 NextFloat(CStr& _Text)
{
	CStr Piece = _Text.GetStrSep(",");
	// A piece that does not start with a number reads as 0, so bad text overwrites the old value.
	return fp32(std::strtod(Piece.Str(), nullptr));
}

int32 NextInt(CStr& _Text)
{
	CStr Piece = _Text.GetStrSep(",");
	// A long has 32 bits on some platforms and 64 on others; the limits below give the same result
	// on both.
	const long v = std::strtol(Piece.Str(), nullptr, 10);
	// The C library's conversion saturates; the envelope keeps the low 8 bits.
	return int32(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}
} // namespace

void CVavEnvelope::write(int _iParam, CRegistry* _pEnvelopes) const
{
	if (!_pEnvelopes)
		return;
	// The type name and index form the key, such as Period_3, so an existing node is found only
	// under the same type name.
	const CStr Name = getName() + CStr("_%d", _iParam);
	spCRegistry spNode;
	if (CRegistry* pOld = _pEnvelopes->FindChild(Name.Str()))
	{
		// Held here before DeleteKey removes it from the parent, so the node survives to be filled
		// again and added back.
		spNode = pOld;
		_pEnvelopes->DeleteKey(Name.Str());
	}
	else
		spNode = new CRegistry_Dynamic;
	spNode->SetThisKey(Name.Str(), "");
	spNode->SetKeyi("ParamIndex", _iParam);
	spNode->SetKeyi("Type", m_Type);
	spNode->SetKey("Params", print());
	_pEnvelopes->AddReg(spNode);
}

// ---------------------------------------------------------------------------------

CStr CVavEnvelope_Value::getName() const
{
	return "Value";
}

CStr CVavEnvelope_Value::getKinds() const
{
	return "f";
}

CStr CVavEnvelope_Value::getRanges() const
{
	return "i,i";
}

CStr CVavEnvelope_Value::print() const
{
	// Six decimals are kept, so 0.0000001 is written as 0.
	return CStr("%f", fp64(m_Value));
}

void CVavEnvelope_Value::parse(const CStr& _Params)
{
	CStr Text = _Params;
	m_Value = NextFloat(Text);
}

// ---------------------------------------------------------------------------------

CVavEnvelope_Period::CVavEnvelope_Period(fp32 _Frequency, fp32 _Centre, fp32 _Amplitude, fp32 _AmpNoise, fp32 _Jitter,
	fp32 _Bias, uint8 _Waveform, fp32 _Phase)
	: CVavEnvelope(VAV_ENVELOPE_PERIOD), m_Centre(_Centre), m_Jitter(_Jitter), m_Amplitude(_Amplitude),
	  m_AmpNoise(_AmpNoise), m_Bias(_Bias), m_Waveform(_Waveform), m_Phase(_Phase), m_Time(0.0f),
	  m_Frequency(_Frequency)
{
}

fp32 CVavEnvelope_Period::evaluate()
{
	MSCOPE(CVavEnvelope_Period::evaluate, VAV);
	const fp32 t = m_Frequency * m_Time + m_Phase;
	fp32 x;
	switch (m_Waveform)
	{
	case 0: x = smooth(t, m_Bias, m_Jitter, m_AmpNoise); break;
	case 1: x = linear(t, m_Bias, m_Jitter, m_AmpNoise); break;
	case 2: x = square(t, m_Bias, m_Jitter, m_AmpNoise); break;
	// Reached for a waveform above 2, which parse accepts; the result is then 0, not the centre.
	default: return 0.0f;
	}
	// Maps a shape value of 0 to 1 onto the centre plus or minus the amplitude: x = 0.75 with
	// amplitude 4 and centre 10 gives 12.
	return (x - 0.5f) * 2.0f * m_Amplitude + m_Centre;
}

CStr CVavEnvelope_Period::getName() const
{
	return "Period";
}

CStr CVavEnvelope_Period::getKinds() const
{
	return "f,f,f,f,f,f,f,f";
}

CStr CVavEnvelope_Period::getRanges() const
{
	return "0,i,i,i,0,i,0,1,0,1,0,1,0,2,0,1";
}

CStr CVavEnvelope_Period::print() const
{
	return CStr("%f,%f,%f,%f,%f,%f,%d,%f", fp64(m_Frequency), fp64(m_Centre), fp64(m_Amplitude), fp64(m_AmpNoise),
		fp64(m_Jitter), fp64(m_Bias), int(m_Waveform), fp64(m_Phase));
}

void CVavEnvelope_Period::parse(const CStr& _Params)
{
	// A copy, because each read removes its piece from the text. The running time is not reset, so
	// an envelope parsed again carries on from where it was.
	CStr Text = _Params;
	m_Frequency = NextFloat(Text);
	m_Centre = NextFloat(Text);
	m_Amplitude = NextFloat(Text);
	m_AmpNoise = NextFloat(Text);
	m_Jitter = NextFloat(Text);
	m_Bias = NextFloat(Text);
	// Only the low byte stays: 258 becomes 2, and -1 becomes 255, which evaluates to 0.
	m_Waveform = uint8(uint32(NextInt(Text)));
	m_Phase = NextFloat(Text);
}

// ---------------------------------------------------------------------------------

CVavEnvelope* CreateEnvelope(int _Type, const CStr& _Params)
{
	// The caller owns the result, and CVavEnvelopeArray::set relies on null for an unknown type to
	// keep its old envelope.
	CVavEnvelope* pEnv = nullptr;
	if (_Type == VAV_ENVELOPE_VALUE)
		pEnv = new CVavEnvelope_Value;
	else if (_Type == VAV_ENVELOPE_PERIOD)
		pEnv = new CVavEnvelope_Period;
	else
		return nullptr;
	pEnv->parse(_Params);
	return pEnv;
}

} // namespace vav
