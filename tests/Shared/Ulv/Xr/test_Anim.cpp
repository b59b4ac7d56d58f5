// Keyframe sequences: evaluation against a double-precision Hermite reference written
// here on its own, looping, events and root motion.
#include "AnimTestSupport.h"
#include "TestSupport.h"

#include "Misc/MConsole.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace NAnimTest;

namespace
{
// Components are stored x, y, z, w, so the identity is {0, 0, 0, 1}.
typedef std::array<double, 4> CRefQuat;
typedef std::array<double, 3> CRefVec;

// The sequence as the reference sees it: absolute frame times and the keys.
struct CRefSeq
{
	// Each entry is the sum of the lengths of the frames before it, so the last entry is the
	// duration and the last frame's own length appears nowhere.
	std::vector<double> m_lTimes;
	std::vector<std::vector<CRefQuat>> m_lRot;  // [frame][track]
	std::vector<std::vector<CRefVec>> m_lMove;  // [frame][track]
};

CRefQuat RefNormalised(CRefQuat _q)
{
	double l = std::sqrt(_q[0] * _q[0] + _q[1] * _q[1] + _q[2] * _q[2] + _q[3] * _q[3]);
	// A zero quaternion is returned as it is; dividing by its length would fill it with NaN.
	if (l != 0.0)
		for (double& c : _q)
			c /= l;
	return _q;
}

double RefDot(const CRefQuat& _a, const CRefQuat& _b)
{
	return _a[0] * _b[0] + _a[1] * _b[1] + _a[2] * _b[2] + _a[3] * _b[3];
}

// The mirrored neighbour: the normalised blend from _a through _b to factor 2, on the
// side of _b.
CRefQuat RefMirror(const CRefQuat& _a, const CRefQuat& _b)
{
	CRefQuat r;
	// When the two lie in opposite hemispheres the blend starts from -_a instead: -_a + 2 * (_b +
	// _a), which is the flipped expression below.
	bool bFlip = RefDot(_a, _b) < 0.0;
	for (int c = 0; c < 4; c++)
		r[c] = bFlip ? 2.0 * (_b[c] + _a[c]) - _a[c] : _a[c] + 2.0 * (_b[c] - _a[c]);
	r = RefNormalised(r);
	if (RefDot(r, _b) < 0.0)
		for (double& c : r)
			c = -c;
	return r;
}

// The Hermite segment from p1 to p2 with tangents m1 and m2.
double RefHermite(double _p1, double _p2, double _m1, double _m2, double _s)
{
	// At _s = 0 the cubic gives _p1 with slope _m1. At _s = 1 the tangent terms cancel and 3d - 2d
	// remains, giving _p2 with slope _m2.
	double d = _p2 - _p1;
	return _p1 + _m1 * _s + (3.0 * d - 2.0 * _m1 - _m2) * _s * _s + (_m1 + _m2 - 2.0 * d) * _s * _s * _s;
}

// Frame and fraction: frame 0 at 0 for t <= 0, frame n-2 at 0.9999 from the end on.
void RefFrame(const CRefSeq& _Seq, double _t, int& _f, double& _s)
{
	// Needs at least two frames, since callers read both keys _f and _f + 1. They deal with zero
	// and one frame before calling.
	int n = int(_Seq.m_lTimes.size());
	if (_t <= 0.0)
	{
		_f = 0;
		_s = 0.0;
		return;
	}
	if (_t >= _Seq.m_lTimes[n - 1])
	{
		_f = n - 2;
		_s = 0.9999;
		return;
	}
	// Intervals are closed at the start and open at the end, so a time exactly on a key belongs to
	// the interval it begins: 0.5 gives frame 1 at fraction 0.
	for (int i = 0; i < n - 1; i++)
		if (_Seq.m_lTimes[i] <= _t && _t < _Seq.m_lTimes[i + 1])
		{
			_f = i;
			_s = (_t - _Seq.m_lTimes[i]) / (_Seq.m_lTimes[i + 1] - _Seq.m_lTimes[i]);
			return;
		}
}

// Length of interval _i, or 0 when there is no such interval. The evaluators take that 0 as the
// sign that a neighbouring key does not exist.
double RefSpan(const CRefSeq& _Seq, int _i)
{
	int n = int(_Seq.m_lTimes.size());
	return (_i >= 0 && _i < n - 1) ? _Seq.m_lTimes[_i + 1] - _Seq.m_lTimes[_i] : 0.0;
}

CRefQuat RefEvalRot(const CRefSeq& _Seq, double _t, int _j)
{
	int n = int(_Seq.m_lTimes.size());
	// The frame count is tested first because the track count is read from frame 0. A track the
	// sequence lacks evaluates to the identity.
	if (n == 0 || _j >= int(_Seq.m_lRot[0].size()))
		return {0, 0, 0, 1};
	if (n == 1)
		return _Seq.m_lRot[0][_j];
	int f = 0;
	double s = 0.0;
	RefFrame(_Seq, _t, f, s);
	// In the first interval f - 1 is -1 and in the last f + 1 is n - 1; both fall outside
	// RefSpan's range and give 0.
	double d0 = RefSpan(_Seq, f - 1), d1 = RefSpan(_Seq, f), d2 = RefSpan(_Seq, f + 1);
	const CRefQuat& q1 = _Seq.m_lRot[f][_j];
	const CRefQuat& q2 = _Seq.m_lRot[f + 1][_j];
	CRefQuat q0 = (d0 != 0.0) ? _Seq.m_lRot[f - 1][_j] : RefMirror(q2, q1);
	CRefQuat q3 = (d2 != 0.0) ? _Seq.m_lRot[f + 2][_j] : RefMirror(q1, q2);
	// These factors rescale the neighbouring chord to this interval's length. In the sample's
	// interval 1 the spans are 0.5, 0.75 and 0.75, so k0 = 0.5 * 0.75 / 0.5 = 0.75 and k1 = 0.5.
	// At an end the factor is 0, which leaves a tangent of half this interval's own chord.
	double k0 = (d0 != 0.0) ? 0.5 * d1 / d0 : 0.0, k1 = (d2 != 0.0) ? 0.5 * d1 / d2 : 0.0;
	CRefQuat r;
	for (int c = 0; c < 4; c++)
	{
		double d = q2[c] - q1[c];
		r[c] = RefHermite(q1[c], q2[c], 0.5 * d + (q1[c] - q0[c]) * k0, 0.5 * d + (q3[c] - q2[c]) * k1, s);
	}
	// The four components are interpolated independently, so the result drifts off unit length and
	// has to be normalised.
	return RefNormalised(r);
}

// Same scheme as RefEvalRot with plain vectors: no hemisphere handling, no normalising, and zero
// for a track the sequence lacks.
CRefVec RefEvalMove(const CRefSeq& _Seq, double _t, int _j)
{
	int n = int(_Seq.m_lTimes.size());
	if (n == 0 || _j >= int(_Seq.m_lMove[0].size()))
		return {0, 0, 0};
	if (n == 1)
		return _Seq.m_lMove[0][_j];
	int f = 0;
	double s = 0.0;
	RefFrame(_Seq, _t, f, s);
	double d0 = RefSpan(_Seq, f - 1), d1 = RefSpan(_Seq, f), d2 = RefSpan(_Seq, f + 1);
	const CRefVec& p1 = _Seq.m_lMove[f][_j];
	const CRefVec& p2 = _Seq.m_lMove[f + 1][_j];
	double k0 = (d0 != 0.0) ? 0.5 * d1 / d0 : 0.0, k1 = (d2 != 0.0) ? 0.5 * d1 / d2 : 0.0;
	CRefVec r;
	for (int c = 0; c < 3; c++)
	{
		// Beyond the first key the neighbour is the straight-line extension, so with p1 = 1 and p2
		// = 3 it is -1. The line for p3 does the same past the last key.
		double p0 = (d0 != 0.0) ? _Seq.m_lMove[f - 1][_j][c] : 2.0 * p1[c] - p2[c];
		double p3 = (d2 != 0.0) ? _Seq.m_lMove[f + 2][_j][c] : 2.0 * p2[c] - p1[c];
		double d = p2[c] - p1[c];
		r[c] = RefHermite(p1[c], p2[c], 0.5 * d + (p1[c] - p0) * k0, 0.5 * d + (p3 - p2[c]) * k1, s);
	}
	return r;
}

// Four frames at 0, 0.5, 1.25 and 2.0 s stored as lengths, two rotation and two
// movement tracks. Frame 2's key of rotation track 1 lies in the opposite hemisphere
// of its neighbours; the reference holds it aligned.
struct CSample
{
	TPtr<CXR_Anim_Sequence> m_spSeq;
	CRefSeq m_Ref;
};

// Builds the sequence and its reference side by side from the first _nFrames rows of the tables,
// so _nFrames must be 0 to 4.
CSample MakeSample(int _nFrames)
{
	// The last length, 9, must not count: four frames have to last 0.5 + 0.75 + 0.75 = 2 s.
	static const fp32 s_lLengths[4] = {0.5f, 0.75f, 0.75f, 9.0f};
	static const fp32 s_lRot[4][2][4] = {
		{{0.1f, 0.2f, 0.0f, 0.97f}, {0.0f, 0.0f, 0.0f, 1.0f}},
		{{0.3f, -0.1f, 0.2f, 0.9f}, {0.5f, 0.1f, 0.0f, 0.86f}},
		{{0.2f, 0.4f, -0.3f, 0.8f}, {-0.6f, -0.3f, 0.1f, -0.74f}},
		{{-0.1f, 0.3f, 0.5f, 0.8f}, {0.4f, 0.5f, 0.3f, 0.7f}},
	};
	static const fp32 s_lMove[4][2][3] = {
		{{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, -0.5f}},
		{{0.5f, 0.2f, 0.0f}, {1.2f, 0.4f, -0.2f}},
		{{1.0f, 0.1f, 0.3f}, {0.8f, 0.9f, 0.1f}},
		{{1.8f, -0.4f, 0.6f}, {0.2f, 1.5f, 0.4f}},
	};
	CSample S;
	S.m_spSeq = new CXR_Anim_Sequence;
	double t = 0.0;
	for (int i = 0; i < _nFrames; i++)
	{
		std::vector<CQuatfp32> lRot;
		std::vector<CVec3Dfp32> lMove;
		std::vector<CRefQuat> lRefRot;
		std::vector<CRefVec> lRefMove;
		for (int j = 0; j < 2; j++)
		{
			const fp32* q = s_lRot[i][j];
			lRot.push_back(Quat(q[0], q[1], q[2], q[3]));
			CRefQuat r = RefNormalised({q[0], q[1], q[2], q[3]});
			// The raw row has a dot product of about -0.97 with frame 1's. The reference never
			// compares the signs of adjacent keys, so it needs this key negated beforehand, while
			// the sequence was given it unflipped and must align it by itself.
			if (i == 2 && j == 1)
				for (double& c : r)
					c = -c;
			lRefRot.push_back(r);
			const fp32* m = s_lMove[i][j];
			lMove.push_back(CVec3Dfp32(m[0], m[1], m[2]));
			lRefMove.push_back({m[0], m[1], m[2]});
		}
		S.m_spSeq->AddFrame(MakeFrame(s_lLengths[i], lRot, lMove));
		// Stored before the length is added, so this is the frame's start time.
		S.m_Ref.m_lTimes.push_back(t);
		S.m_Ref.m_lRot.push_back(lRefRot);
		S.m_Ref.m_lMove.push_back(lRefMove);
		t += s_lLengths[i];
	}
	// Must follow the last AddFrame: the frames carry lengths until here, and the tests rely on
	// absolute times afterwards.
	S.m_spSeq->Initialize();
	return S;
}

void ExpectMatchesReference(CXR_Anim_SequenceData* _pSeq, const CRefSeq& _Ref, fp32 _t, const char* _pWhat)
{
	// More tracks are requested than the two of each kind in the sample, so the identity and zero
	// given for absent tracks are compared too.
	CQuatfp32 lRot[4];
	CVec3Dfp32 lMove[3];
	_pSeq->Eval(_t, lRot, 4, lMove, 3);
	for (int j = 0; j < 4; j++)
	{
		CRefQuat r = RefEvalRot(_Ref, _t, j);
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(lRot[j].k[c], r[c], 1e-6) << _pWhat << " t=" << _t << " rotation track " << j << " c" << c;
	}
	for (int j = 0; j < 3; j++)
	{
		CRefVec r = RefEvalMove(_Ref, _t, j);
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(lMove[j].k[c], r[c], 1e-6) << _pWhat << " t=" << _t << " movement track " << j << " c" << c;
	}
}
} // namespace

TEST(Anim, EvaluationMatchesTheHermiteReference)
{
	// Frame counts 0, 1, 2 and 4; times before, at and between the frames and past the
	// end (the first and last intervals take the mirrored neighbours).
	const fp32 lTimes[] = {-1.0f, 0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 1.0f, 1.3f, 1.6f, 1.9f, 1.99f, 2.0f, 5.0f};
	for (int nFrames : {0, 1, 2, 4})
	{
		CSample S = MakeSample(nFrames);
		if (nFrames == 4)
		{
			EXPECT_FLOAT_EQ(S.m_spSeq->GetDuration(), 2.0f);
			EXPECT_EQ(S.m_spSeq->m_TimeFormat, 1);
		}
		for (fp32 t : lTimes)
			ExpectMatchesReference(S.m_spSeq, S.m_Ref, t, nFrames == 4 ? "4 frames" : "short");
	}
}

TEST(Anim, FrameAndFractionAtTheEnds)
{
	CSample S = MakeSample(4);
	// Starting values no valid answer can have, so an output left unwritten shows up.
	int f = -5;
	fp32 s = -5.0f;
	EXPECT_TRUE(S.m_spSeq->GetFrameAndFraction(-0.5f, f, s));
	EXPECT_EQ(f, 0);
	EXPECT_EQ(s, 0.0f);
	EXPECT_TRUE(S.m_spSeq->GetFrameAndFraction(2.0f, f, s));
	EXPECT_EQ(f, 2);
	EXPECT_FLOAT_EQ(s, 0.9999f);
	// NaN is accepted and lands in the last interval, as a time past the end does.
	EXPECT_TRUE(S.m_spSeq->GetFrameAndFraction(std::nanf(""), f, s));
	EXPECT_EQ(f, 2);
	// Interval 1 runs from 0.5 to 1.25, so 0.875 is (0.875 - 0.5) / 0.75 = 0.5 of the way through.
	EXPECT_TRUE(S.m_spSeq->GetFrameAndFraction(0.875f, f, s));
	EXPECT_EQ(f, 1);
	EXPECT_FLOAT_EQ(s, 0.5f);
	int liWindow[4];
	// 1.5 s lies in interval 2, so the window runs from frame 1 to frame 4. Index 4 is one past
	// the last frame: the window is not clamped, and its user has to check the ends.
	EXPECT_TRUE(S.m_spSeq->GetFrameWindow(1.5f, liWindow, s));
	EXPECT_EQ(liWindow[0], 1);
	EXPECT_EQ(liWindow[3], 4);
	TPtr<CXR_Anim_Sequence> spEmpty = new CXR_Anim_Sequence;
	EXPECT_FALSE(spEmpty->GetFrameAndFraction(1.0f, f, s));
}

TEST(Anim, LoopedTimeByLoopType)
{
	CSample S = MakeSample(4);
	CXR_Anim_Sequence* pSeq = S.m_spSeq;
	const fp32 D = 2.0f;
	// With a 2 s sequence, types 1 and 2 bring 3 s back to 1 s, and types 0 and 3 hold 6 s and 14
	// s at 2 s. Type 2 at exactly the duration gives the duration, where a plain modulo would give
	// 0.
	struct CCase
	{
		int m_Type;
		fp32 m_Time, m_Expected;
	} lCases[] = {
		{1, 1.5f * D, 0.5f * D},
		{2, 1.5f * D, 0.5f * D},
		{2, 1.0f * D, D},
		{0, -1.0f, 0.0f},
		{0, 3.0f * D, D},
		{3, 0.25f * D, 0.25f * D},
		{3, 7.0f * D, D},
	};
	for (const CCase& c : lCases)
	{
		pSeq->SetLoopType(c.m_Type);
		EXPECT_EQ(pSeq->GetLoopType(), c.m_Type);
		EXPECT_NEAR(pSeq->GetLoopedTime(c.m_Time), c.m_Expected, 1e-6) << "type " << c.m_Type << " at " << c.m_Time;
	}
	// A sequence of no length maps every time to 0 whatever its loop type.
	TPtr<CXR_Anim_SequenceTracks> spPoint = new CXR_Anim_SequenceTracks;
	// A single frame of length 0 gives a duration of 0, by which a looping type cannot divide.
	spPoint->AddFrame(MakeFrame(0.0f, {}, {CVec3Dfp32(1, 2, 3)}));
	spPoint->Initialize();
	for (int Type = 0; Type < 4; Type++)
	{
		spPoint->SetLoopType(Type);
		for (fp32 t : {-1.0f, 0.0f, 2.5f})
			EXPECT_EQ(spPoint->GetLoopedTime(t), 0.0f) << "type " << Type << " at " << t;
	}
	// Loop type 1 makes the sequence play on once initialised.
	pSeq->SetLoopType(1);
	// Setting the type alone changes nothing here: 5 s is past the 2 s duration until Initialize
	// puts the looping bit into m_Flags.
	EXPECT_FALSE(pSeq->IsPlaying(5.0f));
	pSeq->Initialize();
	EXPECT_TRUE(pSeq->IsPlaying(5.0f));
	EXPECT_EQ(pSeq->m_Flags & ANIMFLAGS_LOOPING, ANIMFLAGS_LOOPING);
}

TEST(Anim, EventsWalkForwardAndNeverReachTheLastFrame)
{
	CSample S = MakeSample(4);
	CXR_Anim_Sequence* pSeq = S.m_spSeq;
	pSeq->GetFrame(1)->m_DataKey.m_Params[1] = 5; // mask bit 0x04
	pSeq->GetFrame(2)->m_DataKey.m_Param4 = 7;    // mask bit 0x20
	pSeq->GetFrame(3)->m_DataKey.m_Params[1] = 9; // the last frame
	pSeq->GetFrame(0)->m_DataKey.m_Text = "not selected";

	fp32 t = 0.0f;
	// The time is both input and output: it moves past the found key, so calling again with the
	// same variable finds the next one. An end time of -1 searches to the end of the sequence.
	const CXR_Anim_DataKey* pKey = pSeq->GetEvents(t, -1.0f, 0x24);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(pKey->m_Params[1], 5);
	EXPECT_FLOAT_EQ(t, 0.5f + 0.375f); // the middle of frame 1
	pKey = pSeq->GetEvents(t, -1.0f, 0x24);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(pKey->m_Param4, 7);
	EXPECT_FLOAT_EQ(t, 1.25f + 0.375f);
	// From 1.625 only frame 3 lies ahead. Its parameter matches the mask, yet the last frame is
	// not searched.
	EXPECT_EQ(pSeq->GetEvents(t, -1.0f, 0x24), nullptr);
	// The end time bounds the search; the text bit selects frame 0's text.
	t = 0.0f;
	// Frame 1 begins at 0.5, after this end time.
	EXPECT_EQ(pSeq->GetEvents(t, 0.4f, 0x24), nullptr);
	t = 0.0f;
	pKey = pSeq->GetEvents(t, -1.0f, 0x01);
	ASSERT_NE(pKey, nullptr);
	// A key lying exactly at the start time is found.
	EXPECT_FLOAT_EQ(pKey->m_Time, 0.0f);
	// Times outside the sequence give nothing.
	t = -0.1f;
	EXPECT_EQ(pSeq->GetEvents(t, -1.0f, 0x24), nullptr);
	t = 0.0f;
	// An end time past the 2 s duration rejects the whole search, even though frame 1 would match.
	EXPECT_EQ(pSeq->GetEvents(t, 3.0f, 0x24), nullptr);

	int iFrame = -1;
	t = 0.0f;
	pKey = pSeq->GetEventsAndFrame(iFrame, t, -1.0f, 0x24);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(iFrame, 1);
	EXPECT_EQ(pKey->m_Params[1], 5);
	// No frame begins between 1.9 and 1.95; the nearest are at 1.25 and 2.0.
	t = 1.9f;
	EXPECT_EQ(pSeq->GetEventsAndFrame(iFrame, t, 1.95f, 0x02), nullptr);
}

TEST(Anim, InvalidEventTimeWritesItsConsoleLine)
{
	CSample S = MakeSample(4);
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	// The message reaches the console through this registered name, so registration has to come
	// before the GetEvents calls.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	fp32 t = std::nanf("");
	const CXR_Anim_DataKey* pKey = S.m_spSeq->GetEvents(t, -1.0f, 0x3f);
	fp32 t2 = 0.0f;
	const CXR_Anim_DataKey* pKey2 = S.m_spSeq->GetEvents(t2, INFINITY, 0x3f);
	// Unregistered before any check, because a failing ASSERT leaves the test at once and would
	// leave the console registered for later tests.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	EXPECT_EQ(pKey, nullptr);
	EXPECT_EQ(pKey2, nullptr);
	// One line for the NaN start time and one for the infinite end time; the infinite one is
	// reported as invalid, not treated as a late end.
	ASSERT_EQ(spCon->GetNumLines(), 2);
	EXPECT_STREQ(spCon->GetOutputTail()->m_Str.Str(),
		"(CXR_Anim_SequenceData::GetEvents) You sucked ass and sent an invalid float as time to this function.");
}

TEST(Anim, TotalDeltaAndTrackZero)
{
	CSample S = MakeSample(4);
	CVec3Dfp32 Move;
	CQuatfp32 Rot;
	S.m_spSeq->GetTotalDelta(Move, Rot);
	EXPECT_NEAR(Move.x, 1.8f, 1e-6);
	EXPECT_NEAR(Move.y, -0.4f, 1e-6);
	// last * conj(first), written out with the Hamilton product.
	CRefQuat a = S.m_Ref.m_lRot[3][0], b = S.m_Ref.m_lRot[0][0];
	// The reference keys are unit length, so the conjugate is the inverse.
	b = {-b[0], -b[1], -b[2], b[3]};
	CRefQuat r = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
		a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2], a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
		a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
	for (int c = 0; c < 4; c++)
		EXPECT_NEAR(Rot.k[c], r[c], 1e-6);

	S.m_spSeq->EvalTrack0(0.7f, Move, Rot);
	CRefVec m = RefEvalMove(S.m_Ref, 0.7, 0);
	EXPECT_NEAR(Move.z, m[2], 1e-6);

	TPtr<CXR_Anim_Sequence> spEmpty = new CXR_Anim_Sequence;
	// Move and Rot still hold the previous results, so the checks below show that an empty
	// sequence writes zero and the identity.
	spEmpty->GetTotalDelta(Move, Rot);
	EXPECT_EQ(Rot.w, 1.0f);
	EXPECT_EQ(Move.x, 0.0f);
}

TEST(Anim, DuplicateSharesNoFrame)
{
	CSample S = MakeSample(4);
	S.m_spSeq->m_Name = "Walk";
	TPtr<CXR_Anim_SequenceData> spCopy = S.m_spSeq->Duplicate();
	// Duplicate returns the base type; the cast checks that the copy has the concrete class of its
	// source.
	CXR_Anim_Sequence* pCopy = dynamic_cast<CXR_Anim_Sequence*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_EQ(pCopy->GetNumFrames(), 4);
	EXPECT_STREQ(pCopy->m_Name.Str(), "Walk");
	EXPECT_FLOAT_EQ(pCopy->GetDuration(), 2.0f);
	EXPECT_NE(pCopy->GetFrame(1), S.m_spSeq->GetFrame(1));
	// The source's value here is about 0.31, so a shared key would show up as 0.75 in both
	// sequences.
	pCopy->GetFrame(1)->m_lRotKeys[0].m_Rot.x = 0.75f;
	EXPECT_NE(S.m_spSeq->GetFrame(1)->m_lRotKeys[0].m_Rot.x, 0.75f);
	// Frame indices wrap: -1 is the last frame, n is the first.
	EXPECT_EQ(S.m_spSeq->GetFrame(-1), S.m_spSeq->GetFrame(3));
	EXPECT_EQ(S.m_spSeq->GetFrame(4), S.m_spSeq->GetFrame(0));
}

TEST(Anim, SetFrameDurationKeepsTheLaterIntervals)
{
	CSample S = MakeSample(4);
	// Frame 1 grows from 0.75 to 1.0 s, so everything after it shifts by 0.25: frame 2 from 1.25
	// to 1.5 and frame 3 from 2.0 to 2.25.
	S.m_spSeq->SetFrameDuration(1, 1.0f, false);
	EXPECT_FLOAT_EQ(S.m_spSeq->GetFrameTime(2), 1.5f);
	EXPECT_FLOAT_EQ(S.m_spSeq->GetFrameTime(3), 2.25f);
	EXPECT_FLOAT_EQ(S.m_spSeq->GetDuration(), 2.25f);
	// With true the later frames stay in place: frame 1 now starts at 0.25 while frame 2 remains
	// at 1.5, so frame 1 takes up the difference and lasts 1.25 s.
	S.m_spSeq->SetFrameDuration(0, 0.25f, true);
	EXPECT_FLOAT_EQ(S.m_spSeq->GetFrameTime(1), 0.25f);
	EXPECT_FLOAT_EQ(S.m_spSeq->GetFrameTime(2), 1.5f);
}

TEST(Anim, PartialEvaluationFirstKeyParameterAndClear)
{
	CSample S = MakeSample(4);
	CXR_Anim_Sequence* pSeq = S.m_spSeq;
	CQuatfp32 lRot[3], lRotAll[3];
	CVec3Dfp32 lMove[3], lMoveAll[3];
	pSeq->Eval(1.1f, lRotAll, 3, lMoveAll, 3);
	// Evaluating one kind of track must give exactly the values of the joint evaluation, hence the
	// comparison without a tolerance.
	pSeq->EvalRot(1.1f, lRot, 3);
	pSeq->EvalMove(1.1f, lMove, 3);
	for (int j = 0; j < 3; j++)
	{
		for (int c = 0; c < 4; c++)
			EXPECT_EQ(lRot[j].k[c], lRotAll[j].k[c]) << j;
		for (int c = 0; c < 3; c++)
			EXPECT_EQ(lMove[j].k[c], lMoveAll[j].k[c]) << j;
	}
	// The sample has tracks 0 and 1 only, so index 2 shows the identity and zero for an absent
	// track.
	EXPECT_EQ(lRot[2].w, 1.0f);
	EXPECT_EQ(lMove[2].x, 0.0f);

	// The first key parameter is parameter 0 of frame 0's data key, not a separate field.
	pSeq->SetFirstKeyParam(-12);
	EXPECT_EQ(pSeq->GetFrame(0)->m_DataKey.m_Params[0], -12);
	EXPECT_EQ(pSeq->GetFirstKeyParam(), -12);

	// A copied data key has the time, text and parameters of its source.
	pSeq->GetFrame(1)->m_DataKey.m_Text = "step";
	pSeq->GetFrame(1)->m_DataKey.m_Param4 = 9;
	CXR_Anim_DataKey Copy(pSeq->GetFrame(1)->m_DataKey);
	EXPECT_STREQ(Copy.m_Text.Str(), "step");
	EXPECT_EQ(Copy.m_Param4, 9);
	EXPECT_FLOAT_EQ(Copy.m_Time, pSeq->GetFrameTime(1));

	pSeq->ResetHeader();
	EXPECT_EQ(pSeq->m_Duration, 0.0f);
	EXPECT_EQ(pSeq->m_Flags, 0);
	EXPECT_EQ(pSeq->m_TimeFormat, 0);
	pSeq->Clear();
	EXPECT_EQ(pSeq->GetNumFrames(), 0);
	// Without frames there is no first key: the list's index error, not a crash.
	EXPECT_NE(NTestSupport::MessageOf([&] { pSeq->GetFirstKeyParam(); }), "");
}

TEST(Anim, LerpTracksBlendsPoses)
{
	const CQuatfp32 lA[2] = {CQuatfp32(0, 0, 0, 1), CQuatfp32(1, 0, 0, 0)};
	const CQuatfp32 lB[2] = {CQuatfp32(0, 0, 1, 0), CQuatfp32(-1, 0, 0, 0)};
	const CVec3Dfp32 lMA[1] = {CVec3Dfp32(0, 2, 4)};
	const CVec3Dfp32 lMB[1] = {CVec3Dfp32(4, 2, 0)};
	CQuatfp32 lRot[2];
	CVec3Dfp32 lMove[1];
	Anim_LerpTracks(lA, lB, lRot, 2, lMA, lMB, lMove, 1, 0.25f);
	// Quarter of the way, normalised: (0, 0, 0.25, 0.75) / |.|.
	const fp32 l = std::sqrt(0.25f * 0.25f + 0.75f * 0.75f);
	// This is a normalised linear blend, giving z of about 0.316; a spherical blend would give
	// sin(22.5 degrees), about 0.383.
	EXPECT_NEAR(lRot[0].z, 0.25f / l, 1e-6f);
	EXPECT_NEAR(lRot[0].w, 0.75f / l, 1e-6f);
	// Opposite quaternions are the same rotation: the blend stays on it.
	EXPECT_NEAR(std::fabs(lRot[1].x), 1.0f, 1e-6f);
	// Movement is blended linearly without normalising: x = 0 + 0.25 * 4 = 1 and z = 4 - 0.25 * 4
	// = 3.
	EXPECT_FLOAT_EQ(lMove[0].x, 1.0f);
	EXPECT_FLOAT_EQ(lMove[0].y, 2.0f);
	EXPECT_FLOAT_EQ(lMove[0].z, 3.0f);
}

TEST(Anim, SixteenBitQuaternions)
{
	// Components times 16384, rounded to nearest.
	CXR_Anim_Quatint16 Q;
	// The input is slightly longer than a unit quaternion and is stored unnormalised: 16384 / 3 =
	// 5461.33 becomes 5461 and 0.8 * 16384 = 13107.2 becomes 13107. Anim_QuantizeQuat fills the
	// same type at scale 32767, so the two forms must not be mixed.
	Q.Create(CQuatfp32(0.5f, -0.25f, 1.0f / 3.0f, 0.8f));
	EXPECT_EQ(Q.k[0], 8192);
	EXPECT_EQ(Q.k[1], -4096);
	EXPECT_EQ(Q.k[2], 5461);
	EXPECT_EQ(Q.k[3], 13107);
	Q.Unit();
	EXPECT_EQ(Q.k[0], 0);
	EXPECT_EQ(Q.k[3], 16384);
	CQuatfp32 q;
	Q.GetQuat(q);
	EXPECT_EQ(q.w, 1.0f);

	// From a matrix and back: a quarter turn about z.
	const fp32 h = std::sqrt(0.5f);
	CMat4Dfp32 M;
	M.Unit();
	CQuatfp32(0, 0, h, h).CreateMatrix3x3(M);
	Q.Create(M);
	Q.GetQuat(q);
	// q and -q are the same rotation and the matrix does not say which one comes back, so the
	// comparison is made with w positive.
	const fp32 Sign = (q.w < 0.0f) ? -1.0f : 1.0f;
	// The tolerance is one step of the 16-bit format.
	EXPECT_NEAR(Sign * q.z, h, 1.0f / 16384);
	EXPECT_NEAR(Sign * q.w, h, 1.0f / 16384);
	EXPECT_NEAR(q.x, 0.0f, 1.0f / 16384);

	// Read back as a matrix: a rotation with no translation, whatever the matrix held.
	CMat4Dfp32 R;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			R.k[r][c] = 5.0f;
	Q.GetMatrix(R);
	EXPECT_NEAR(R.k[2][2], 1.0f, 1e-3f);
	EXPECT_NEAR(R.k[0][0], 0.0f, 1e-3f);
	// Only the magnitude is checked, which leaves the sign convention of the matrix open.
	EXPECT_NEAR(std::fabs(R.k[0][1]), 1.0f, 1e-3f);
	// Row 3 and column 3 held 5 before the call, so exact zeros show that GetMatrix overwrites
	// them.
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(R.k[3][i], 0.0f) << i;
		EXPECT_EQ(R.k[i][3], 0.0f) << i;
	}
	EXPECT_EQ(R.k[3][3], 1.0f);
}
