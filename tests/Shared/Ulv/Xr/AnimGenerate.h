// Generated animation sets for the compression tests and the
// compression benchmark: chains of 20-40 nodes whose rotations follow sums of sines
// about fixed axes, root motion, a few event frames and a one-frame pose. The same
// seed always gives the same set.
#ifndef ANIMGENERATE_H
#define ANIMGENERATE_H

#include "XRAnim.h"

#include <cmath>
#include <string>
#include <vector>

namespace NAnimTest
{
// A small linear congruential generator, so sets do not depend on the library's.
class CAnimRand
{
	uint32 m_State;

public:
	explicit CAnimRand(uint32 _Seed) : m_State(_Seed * 2654435761u + 1u) {}
	uint32 Next()
	{
		m_State = m_State * 1664525u + 1013904223u;
		return m_State >> 8;
	}
	// 0 .. 1.
	fp32 Unit() { return fp32(Next() & 0xFFFF) / 65535.0f; }
	// _Lo .. _Hi inclusive.
	int Range(int _Lo, int _Hi) { return _Lo + int(Next() % uint32(_Hi - _Lo + 1)); }
};

// The rotation between the rotations two quaternions stand for, in radians (constant
// tracks are restored without normalising).
inline fp32 AnimAngleBetween(CQuatfp32 _a, CQuatfp32 _b)
{
	_a.Normalize();
	_b.Normalize();
	// From the chord, in double: an arc cosine of the dot product cannot tell angles
	// below 1e-3 from 0 in float precision. |a - b| = 2 sin(angle / 4) for unit a, b.
	if (_a.DotProd(_b) < 0.0f)
		_b = CQuatfp32(-_b.x, -_b.y, -_b.z, -_b.w);
	fp64 d2 = 0.0;
	for (int i = 0; i < 4; i++)
		d2 += (fp64(_a.k[i]) - fp64(_b.k[i])) * (fp64(_a.k[i]) - fp64(_b.k[i]));
	fp64 h = 0.5 * std::sqrt(d2);
	return fp32(4.0 * std::asin(h < 1.0 ? h : 1.0));
}

const fp32 ANIMGEN_FRAMETIME = 1.0f / 30.0f;

// One keyframe sequence: _nNodes rotation tracks, two movement tracks (root motion and
// a fixed offset), _nFrames frames at 30 per second, _nEvents event frames (never the
// first or the last). Every seventh node holds still.
inline TPtr<CXR_Anim_Sequence> GenerateSequence(CAnimRand& _Rand, int _nNodes, int _nFrames, int _nEvents,
	const std::string& _Name)
{
	struct CWave
	{
		CVec3Dfp32 m_Axis;
		fp32 m_Amp, m_Freq, m_Phase, m_Amp2, m_Phase2;
	};
	std::vector<CWave> lWaves(static_cast<size_t>(_nNodes));
	for (int b = 0; b < _nNodes; b++)
	{
		CWave& w = lWaves[size_t(b)];
		w.m_Axis = CVec3Dfp32(_Rand.Unit() - 0.5f, _Rand.Unit() - 0.5f, _Rand.Unit() - 0.5f + 0.01f);
		w.m_Axis.Normalize();
		w.m_Amp = (b % 7 == 3) ? 0.0f : 0.2f + 1.0f * _Rand.Unit();
		w.m_Freq = 2.0f * 3.14159265f * (0.3f + 1.5f * _Rand.Unit());
		w.m_Phase = 6.2831853f * _Rand.Unit();
		w.m_Amp2 = 0.3f * w.m_Amp * _Rand.Unit();
		w.m_Phase2 = 6.2831853f * _Rand.Unit();
	}
	const fp32 Speed = 1.0f + 4.0f * _Rand.Unit();
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = _Name.c_str();
	spSeq->m_TimeFormat = 1;
	for (int f = 0; f < _nFrames; f++)
	{
		const fp32 t = ANIMGEN_FRAMETIME * fp32(f);
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		spFrame->m_DataKey.m_Time = t;
		spFrame->m_lRotKeys.SetLen(_nNodes);
		for (int b = 0; b < _nNodes; b++)
		{
			const CWave& w = lWaves[size_t(b)];
			fp32 Angle = w.m_Amp * std::sin(w.m_Freq * t + w.m_Phase) + w.m_Amp2 * std::sin(2.7f * w.m_Freq * t + w.m_Phase2);
			fp32 s = std::sin(0.5f * Angle);
			spFrame->m_lRotKeys[b].m_Rot = CQuatfp32(w.m_Axis.k[0] * s, w.m_Axis.k[1] * s, w.m_Axis.k[2] * s, std::cos(0.5f * Angle));
		}
		spFrame->m_lMoveKeys.SetLen(2);
		spFrame->m_lMoveKeys[0].m_Move = CVec3Dfp32(Speed * t, 0.05f * std::sin(6.2831853f * t), 0.0f);
		spFrame->m_lMoveKeys[1].m_Move = CVec3Dfp32(0.0f, 0.0f, 1.5f);
		spSeq->AddFrame(spFrame);
	}
	for (int e = 0; e < _nEvents && _nFrames > 2; e++)
	{
		CXR_Anim_Keyframe* pFrame = spSeq->GetFrame(_Rand.Range(1, _nFrames - 2));
		pFrame->m_DataKey.m_Params[0] = int16(e + 1);
		pFrame->m_DataKey.m_Text = "event";
	}
	spSeq->Initialize();
	return spSeq;
}

// A set of _nSeq sequences of 30-120 frames (some with events) for one node chain,
// and a one-frame pose after them. _nNodes gets the chain's length.
inline TPtr<CXR_Anim_Base> GenerateSet(uint32 _Seed, int _nSeq, int& _nNodes)
{
	CAnimRand Rand(_Seed);
	_nNodes = Rand.Range(20, 40);
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->m_ContainerName = ("Generated" + std::to_string(_Seed)).c_str();
	for (int s = 0; s < _nSeq; s++)
		spSet->AddSequence(
			GenerateSequence(Rand, _nNodes, Rand.Range(30, 120), Rand.Range(0, 3), "Seq" + std::to_string(s)).Get());
	spSet->AddSequence(GenerateSequence(Rand, _nNodes, 1, 0, "Pose").Get());
	return spSet;
}
} // namespace NAnimTest

#endif
