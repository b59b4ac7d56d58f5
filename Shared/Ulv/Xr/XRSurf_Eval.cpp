// Surface animation: the time model of a sequence (repeat range, looping, the key
// frame and the time inside it for a time) and the blend of key frames and layers.
//
// Durations that cannot be played (0, negative, not finite) count as lasting no time:
// they add nothing to a sequence's times, the walk over the key frames steps over
// them, and the fraction inside such a key frame is 0. A repeat range whose played
// time is not above 0 plays as no repeat, so the loop never takes a remainder by 0.
#include "XRSurf.h"

#include <cmath>

namespace
{
// The 8-bit blend weight of a fraction: f x 255 rounded to the nearest integer,
// halves to even. A fraction that is not a number weighs 0; far outside 0..1 the
// weight is held where the channel arithmetic stays in range.
int BlendWeight(fp32 _Fraction)
{
	const fp32 w = std::nearbyint(_Fraction * 255.0f);
	if (!(w >= -65536.0f && w <= 65536.0f))
		return std::isnan(w) ? 0 : (w < 0.0f ? -65536 : 65536);
	return int(w);
}

// a + floor((b - a) x w / 256), kept to 8 bits.
int BlendByte(int _a, int _b, int _w)
{
	const int Step = (_b - _a) * _w;
	const int Floor = (Step >= 0) ? Step / 256 : -((-Step + 255) / 256);
	return (_a + Floor) & 255;
}

fp32 Lerp(fp32 _a, fp32 _b, fp32 _f)
{
	return _a + (_b - _a) * _f;
}
} // namespace

// ---------------------------------------------------------------------------------
// Layers and key frames
// ---------------------------------------------------------------------------------
void CXW_SurfaceLayer::Interpolate(const CXW_SurfaceLayer& _Next, fp32 _Fraction, CXW_SurfaceLayer& _Dest) const
{
	_Dest.m_Flags = m_Flags;
	_Dest.m_Mapping = m_Mapping;
	_Dest.m_RasterMode = m_RasterMode;
	_Dest.m_TexCoordSet = m_TexCoordSet;
	_Dest.m_GroupLength = m_GroupLength;
	_Dest.m_TexEnv = m_TexEnv;
	_Dest.m_ZFunc = m_ZFunc;
	_Dest.m_AlphaFunc = m_AlphaFunc;
	_Dest.m_TextureID = m_TextureID;

	const int w = BlendWeight(_Fraction);
	uint32 Color = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		const int a = int((uint32(m_Color) >> Shift) & 255);
		const int b = int((uint32(_Next.m_Color) >> Shift) & 255);
		Color |= uint32(BlendByte(a, b, w)) << Shift;
	}
	_Dest.m_Color = CPixel32(Color);
	_Dest.m_AlphaRef = uint8(BlendByte(m_AlphaRef, _Next.m_AlphaRef, w));

	if (m_nOper != _Next.m_nOper)
	{
		// Nothing to pair the operations with: the result keeps this layer's.
		_Dest.m_lOper = m_lOper;
		_Dest.m_nOper = m_nOper;
		return;
	}
	const int nOper = m_nOper;
	if (_Dest.m_lOper.Len() < nOper)
		_Dest.m_lOper.SetLen(nOper);
	_Dest.m_nOper = nOper;
	for (int i = 0; i < nOper; i++)
	{
		const CXW_LayerOperation& Oper = m_lOper[i];
		const CXW_LayerOperation& NextOper = _Next.m_lOper[i];
		CXW_LayerOperation& DestOper = _Dest.m_lOper[i];
		// The operator name is left as it is: rendering goes by the operator ID.
		DestOper.m_State = Oper.m_State;
		DestOper.m_iOperatorID = Oper.m_iOperatorID;
		DestOper.m_Components = Oper.m_Components;
		const int nParams = Oper.m_lParams.Len();
		if (nParams != NextOper.m_lParams.Len())
		{
			DestOper.m_lParams = Oper.m_lParams;
			continue;
		}
		DestOper.m_lParams.SetLen(nParams);
		const fp32* pA = Oper.m_lParams.GetBasePtr();
		const fp32* pB = NextOper.m_lParams.GetBasePtr();
		fp32* pDest = DestOper.m_lParams.GetBasePtr();
		for (int j = 0; j < nParams; j++)
			pDest[j] = Lerp(pA[j], pB[j], _Fraction);
	}
}

void CXW_SurfaceKeyFrame::Interpolate(const CXW_SurfaceKeyFrame* _pNext, fp32 _Fraction, CXW_SurfaceKeyFrame* _pDest) const
{
	const int nLayers = m_lTextures.Len();
	const int nNextLayers = _pNext->m_lTextures.Len();
	_pDest->m_lTextures.SetLen(nLayers);
	for (int k = 0; k < nLayers; k++)
	{
		const CXW_SurfaceLayer& Layer = m_lTextures[k];
		// A layer the next key frame does not have blends toward itself.
		const CXW_SurfaceLayer& Next = (k < nNextLayers) ? _pNext->m_lTextures[k] : Layer;
		Layer.Interpolate(Next, _Fraction, _pDest->m_lTextures[k]);
	}

	_pDest->m_FogMaskTextureID = m_FogMaskTextureID;
	_pDest->m_MaterialType = m_MaterialType;
	for (int i = 0; i < 4; i++)
		_pDest->m_User[i] = m_User[i];

	_pDest->m_PolygonOffsetScale = Lerp(m_PolygonOffsetScale, _pNext->m_PolygonOffsetScale, _Fraction);
	_pDest->m_PolygonOffsetUnits = Lerp(m_PolygonOffsetUnits, _pNext->m_PolygonOffsetUnits, _Fraction);
	_pDest->m_Friction = Lerp(m_Friction, _pNext->m_Friction, _Fraction);
	_pDest->m_Elasticy = Lerp(m_Elasticy, _pNext->m_Elasticy, _Fraction);
	for (int i = 0; i < 4; i++)
		_pDest->m_UserF[i] = Lerp(m_UserF[i], _pNext->m_UserF[i], _Fraction);
}

// ---------------------------------------------------------------------------------
// Sequences
// ---------------------------------------------------------------------------------
void CXW_SurfaceSequence::UpdateTimes()
{
	m_TotTime = 0.0f;
	m_RepStTime = 0.0f;
	m_RepEndTime = 0.0f;
	if (m_iRepSt < 0)
		m_iRepSt = 0;
	if (m_iRepEnd < 0)
		m_iRepEnd = 0;
	const int nKeys = m_lspKeys.Len();
	if (nKeys == 0)
		return;
	if (m_iRepSt >= nKeys)
		m_iRepSt = nKeys - 1;
	if (m_iRepEnd >= nKeys)
		m_iRepEnd = nKeys - 1;
	if (m_iRepSt == m_iRepEnd)
	{
		m_iRepSt = 0;
		m_iRepEnd = 0;
	}
	for (int i = 0; i < nKeys; i++)
	{
		const fp32 Duration = m_lspKeys[i]->GetPlayedDuration();
		m_TotTime += Duration;
		if (i < m_iRepSt)
			m_RepStTime += Duration;
		if (i < m_iRepEnd)
			m_RepEndTime += Duration;
	}
}

void CXW_SurfaceSequence::GetFrameAndTimeFraction(fp32 _Time, int& _iKey, fp32& _TimeInside, fp32& _SequenceTime) const
{
	_iKey = 0;
	_TimeInside = 0.0f;
	_SequenceTime = _Time;
	const int nKeys = m_lspKeys.Len();
	if (nKeys == 0)
		return;

	fp32 t = _Time;
	int iKey = 0;
	const fp32 LoopTime = m_RepEndTime - m_RepStTime;
	const bool bRepeat = (m_iRepSt != 0 || m_iRepEnd != 0) && LoopTime > 0.0f && std::isfinite(LoopTime);
	if (bRepeat)
	{
		if (_Time > m_RepStTime)
		{
			t = std::fmod(_Time - m_RepStTime, LoopTime);
			iKey = m_iRepSt;
			_SequenceTime = t + m_RepStTime;
		}
		// Before the loop begins the sequence plays from its start: the sequence time
		// stays the requested time.
	}
	else if (_Time >= m_TotTime)
	{
		_iKey = nKeys - 1;
		return;
	}

	// A repeat start that UpdateTimes has not clamped yet starts at the last key frame.
	if (iKey >= nKeys)
		iKey = nKeys - 1;
	if (iKey < 0)
		iKey = 0;
	for (;;)
	{
		const fp32 Duration = m_lspKeys[iKey]->GetPlayedDuration();
		if (t < Duration)
			break;
		t -= Duration;
		if (iKey + 1 == nKeys)
			break;
		iKey++;
	}
	_iKey = iKey;
	_TimeInside = t;
}

CXW_SurfaceKeyFrame* CXW_SurfaceSequence::GetFrame(fp32 _Time, CXW_SurfaceKeyFrame* _pScratch)
{
	const int nKeys = m_lspKeys.Len();
	if (nKeys < 2)
	{
		CXW_SurfaceKeyFrame* pKey = m_lspKeys[0];
		pKey->m_Time = _Time;
		pKey->m_SequenceTime = _Time;
		return pKey;
	}

	int iKey;
	fp32 TimeInside, SequenceTime;
	GetFrameAndTimeFraction(_Time, iKey, TimeInside, SequenceTime);
	CXW_SurfaceKeyFrame* pKey = m_lspKeys[iKey];
	if (TimeInside == 0.0f || !_pScratch)
	{
		pKey->m_Time = _Time;
		pKey->m_SequenceTime = SequenceTime;
		return pKey;
	}

	fp32 Fraction = pKey->IsPlayableDuration(pKey->m_Duration) ? TimeInside * pKey->m_DurationRecp : 0.0f;
	if (!std::isfinite(Fraction))
		Fraction = 0.0f;
	const int iNext = (iKey + 1 < nKeys) ? iKey + 1 : nKeys - 1;
	pKey->Interpolate(m_lspKeys[iNext], Fraction, _pScratch);
	_pScratch->m_Time = _Time;
	_pScratch->m_SequenceTime = SequenceTime;
	return _pScratch;
}
