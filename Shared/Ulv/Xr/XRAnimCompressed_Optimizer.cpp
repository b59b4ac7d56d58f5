// Greedy key-frame removal: every pass removes the candidate frame whose keys the
// remaining frames reproduce best through the engine's cubic key interpolation.
#include "XRAnimCompressed.h"

#include "MRTC_Misc.h"

// Thins out the frames of a keyframe sequence in three calls that must come in this order: Setup
// captures the frames and their times, Optimize ranks the removals with their errors, and Cull
// carries them out up to a limit. Optimize changes only the optimizer's own lists; the sequence
// itself is changed by Cull, through the list pointer taken in Setup. The steps share m_lbDone,
// indexed by original frame number, which takes a frame out of the choice and out of the
// interpolation. A sequence of fewer than 7 frames gets no removals and stays as it is.
static const fp32 ANIMOPT_NO_NEIGHBOUR = 1000000.0f;
static const int ANIMOPT_GROW = 1000;
// The first and last three frames always stay.
static const int ANIMOPT_KEEP = 3;

CAnimationOptimizer::CAnimationOptimizer()
	: m_plFrames(nullptr), m_nRotKeys(0), m_nMoveKeys(0), m_nTracks(0), m_nFrames(0)
{
}

void CAnimationOptimizer::Setup(TPtr<CXR_Anim_Sequence> _spSeq)
{
	// One optimizer serves many sequences, so nothing of the previous one may remain. After the
	// early return below, the empty lists make Cull do nothing.
	m_lspOrgFrames = TList_Vector<TPtr<CXR_Anim_Keyframe>>();
	m_lFrameTimes = TList_Vector<fp32>();
	m_lFrameDurations = TList_Vector<fp32>();
	m_liRemoveOrder = TList_Vector<int32>();
	m_lspRemoved = TList_Vector<TPtr<CXR_Anim_Keyframe>>();
	m_lTrackWeights = TList_Vector<fp32>();
	m_lbDone = TList_Vector<bool>();
	m_lRemoveError = TList_Vector<fp32>();
	m_lspOrgFrames.SetGrow(ANIMOPT_GROW);
	m_lFrameTimes.SetGrow(ANIMOPT_GROW);
	m_lFrameDurations.SetGrow(ANIMOPT_GROW);
	m_liRemoveOrder.SetGrow(ANIMOPT_GROW);
	m_lspRemoved.SetGrow(ANIMOPT_GROW);
	m_lTrackWeights.SetGrow(ANIMOPT_GROW);
	m_lbDone.SetGrow(ANIMOPT_GROW);
	m_lRemoveError.SetGrow(ANIMOPT_GROW);
	m_nRotKeys = m_nMoveKeys = m_nTracks = 0;

	// Holding the sequence keeps m_plFrames valid, which points at a member of it. A null sequence
	// counts as one with 0 frames.
	m_spSequence = _spSeq;
	m_plFrames = _spSeq ? &_spSeq->m_lspFrames : nullptr;
	m_nFrames = _spSeq ? _spSeq->GetNumFrames() : 0;
	// Three fixed frames at each end leave a candidate only from 7 frames on.
	if (m_nFrames <= 6)
	{
		LogToSystemLog("CAnimationOptimizer::Setup was called on a track with less than 7 keys");
		return;
	}
	for (int i = 0; i < m_nFrames; i++)
	{
		CXR_Anim_Keyframe* pFrame = _spSeq->m_lspFrames[i];
		m_lspOrgFrames.Add(pFrame);
		m_lFrameDurations.Add(_spSeq->GetFrameDuration(i));
		m_lFrameTimes.Add(pFrame->m_DataKey.m_Time);
		m_lbDone.Add(false);
		m_lRemoveError.Add(0.0f);
	}
	// The counts of frame 0 are used for all frames, so each other frame needs at least as many
	// rotation and move keys.
	m_nRotKeys = _spSeq->m_lspFrames[0]->m_lRotKeys.Len();
	m_nMoveKeys = _spSeq->m_lspFrames[0]->m_lMoveKeys.Len();
	m_nTracks = (m_nRotKeys > m_nMoveKeys) ? m_nRotKeys : m_nMoveKeys;
}

// Returns the number of ranked removals, 0 when fewer than 7 frames are free of event data, and -1
// for a sequence that is too short. The lists are rebuilt on entry, so it can run again with other
// error levels after one Setup.
int CAnimationOptimizer::Optimize(const TList_Vector<fp32>& _ErrorLevels)
{
	if (m_nFrames < 7)
	{
		LogToSystemLog("CAnimationOptimizer::Optimize was called on a track with less than 7 keys");
		return -1;
	}
	m_liRemoveOrder.QuickSetLen(0);
	m_lspRemoved.QuickSetLen(0);
	m_lTrackWeights.QuickSetLen(0);
	m_lbDone.QuickSetLen(0);
	m_lRemoveError.QuickSetLen(0);

	// Frames that carry event data stay (their text is not looked at).
	int nFree = 0;
	for (int i = 0; i < m_nFrames; i++)
	{
		bool bEvent = m_lspOrgFrames[i]->m_DataKey.HasParams();
		m_lbDone.Add(bEvent);
		m_lRemoveError.Add(0.0f);
		if (!bEvent)
			nFree++;
	}
	if (nFree < 7)
		return 0;

	for (int i = 0; i < m_nTracks; i++)
		m_lTrackWeights.Add(_ErrorLevels.ValidPos(i) ? _ErrorLevels[i] : 1.0f);

	int j = 0;
	do
	{
		if (m_nFrames - ANIMOPT_KEEP <= ANIMOPT_KEEP)
			break;
		fp32 Best = ANIMOPT_NO_NEIGHBOUR;
		int iChoice = -1;
		for (int i = ANIMOPT_KEEP; i <= m_nFrames - ANIMOPT_KEEP - 1; i++)
		{
			if (m_lbDone[i])
				continue;
			// Errors are computed anew in each pass, because every removal changes the neighbours
			// that the frames around it are interpolated from.
			fp32 e = GetRemovalError(i);
			// Best starts at ANIMOPT_NO_NEIGHBOUR, so the strict comparison never picks a frame
			// that lacks neighbours. On a tie the lower index wins.
			if (e < Best)
			{
				Best = e;
				iChoice = i;
			}
		}
		if (iChoice < 0)
			break;
		m_liRemoveOrder.Add(iChoice);
		m_lspRemoved.Add(m_lspOrgFrames[iChoice]);
		m_lbDone[iChoice] = true;
		// This is the error at the moment of removal, with the earlier removals already made; Cull
		// relies on that by replaying them in the same order.
		m_lRemoveError[iChoice] = Best;
		j++;
	} while (j < m_nFrames - 2 * ANIMOPT_KEEP);
	return j;
}

// A _MaxError of 0 or less switches the error limit off. Returns the error of the last frame
// removed, or 0 when none was.
fp32 CAnimationOptimizer::Cull(fp32 _MaxError, fp32 _MaxFraction)
{
	if (m_liRemoveOrder.Len() == 0)
	{
		LogToSystemLog("CAnimationOptimizer::Cull was called with no keys to remove");
		return 0.0f;
	}
	const int N = m_nFrames;
	// A list of its own: the captured frames stay as they were.
	TList_Vector<TPtr<CXR_Anim_Keyframe>> lspFrames;
	lspFrames.SetGrow(ANIMOPT_GROW);
	// Each call starts again from all captured frames, so a second Cull with other limits does not
	// build on the first.
	for (int i = 0; i < N; i++)
		lspFrames.Add(m_lspOrgFrames[i]);
	*m_plFrames = lspFrames;

	fp32 Result = 0.0f;
	for (int i = 0; i < m_liRemoveOrder.Len(); i++)
	{
		const int iOrg = m_liRemoveOrder[i];
		const int nNow = m_plFrames->Len();
		// Stops here instead of skipping the frame, because the later errors were computed with
		// this frame already gone.
		if (_MaxError > 0.0f && m_lRemoveError[iOrg] > _MaxError)
			break;
		// With N = 10 and a fraction of 0.5 the loop ends once 5 frames are left.
		if ((1.0f - _MaxFraction) * fp32(N) >= fp32(nNow))
			break;
		// Earlier deletions can only move a frame towards the front, so the search runs down from
		// its original index. Frame 5 is at position 3 once frames 3 and 4 are gone.
		int j = (iOrg >= nNow) ? nNow - 1 : iOrg;
		for (; j >= 1; j--)
		{
			if ((*m_plFrames)[j] == m_lspRemoved[i])
			{
				m_plFrames->Del(j);
				// The error recorded for the frame this step removed.
				Result = m_lRemoveError[iOrg];
				break;
			}
		}
	}
	return Result;
}

// Returns the largest error among the frames that would be interpolated if _iFrame went too, so
// frames removed earlier nearby are measured again.
fp32 CAnimationOptimizer::GetRemovalError(int _iFrame)
{
	// The two free frames on each side; the frames between them other than those four
	// (this one and the removed or kept-for-event frames) are left to interpolation.
	int k1 = -1, k0 = -1, k2 = -1, k3 = -1;
	// Walks outwards, nearest free frame first. For frame 6 with frame 5 already removed, k1 is 4,
	// k0 is 3, k2 is 7 and k3 is 8, and the error covers frames 5 and 6.
	for (int i = _iFrame - 1; i >= 0 && k0 < 0; i--)
	{
		if (m_lbDone[i])
			continue;
		if (k1 < 0)
			k1 = i;
		else
			k0 = i;
	}
	for (int i = _iFrame + 1; i < m_nFrames && k3 < 0; i++)
	{
		if (m_lbDone[i])
			continue;
		if (k2 < 0)
			k2 = i;
		else
			k3 = i;
	}
	if (k0 < 0 || k1 < 0 || k2 < 0 || k3 < 0)
		return ANIMOPT_NO_NEIGHBOUR;

	const fp32* pT = m_lFrameTimes.GetBasePtr();
	const fp32 d0 = pT[k1] - pT[k0];
	const fp32 d1 = pT[k2] - pT[k1];
	const fp32 d2 = pT[k3] - pT[k2];
	const CXR_Anim_Keyframe* pF0 = m_lspOrgFrames[k0];
	const CXR_Anim_Keyframe* pF1 = m_lspOrgFrames[k1];
	const CXR_Anim_Keyframe* pF2 = m_lspOrgFrames[k2];
	const CXR_Anim_Keyframe* pF3 = m_lspOrgFrames[k3];
	fp32 Result = 0.0f;
	for (int J = k0 + 1; J < k3; J++)
	{
		if (J == k1 || J == k2)
			continue;
		const CXR_Anim_Keyframe* pJ = m_lspOrgFrames[J];
		// Time relative to the inner pair: 0 at k1 and 1 at k2. With k1 at 1.0 and k2 at 2.0, a
		// frame at 1.25 gives 0.25.
		const fp32 s = (pT[J] - pT[k1]) / d1;
		for (int i = 0; i < m_nTracks; i++)
		{
			fp32 RotError = 0.0f, MoveError = 0.0f;
			if (i < m_nRotKeys)
			{
				CQuatfp32 q = SplineQuat(pF0->m_lRotKeys[i].m_Rot, pF1->m_lRotKeys[i].m_Rot, pF2->m_lRotKeys[i].m_Rot,
					pF3->m_lRotKeys[i].m_Rot, s, d0, d1, d2);
				fp32 c = pJ->m_lRotKeys[i].m_Rot.DotProd(q);
				// A quaternion and its negative are the same rotation, so the sign of the product
				// must not count as error.
				if (c < 0.0f)
					c = -c;
				// Weights are set by Optimize; before it every track weighs 1.
				const fp32 Weight = m_lTrackWeights.ValidPos(i) ? m_lTrackWeights[i] : 1.0f;
				// Equal rotations give 0. A product of 0.99 with weight 3 gives 0.01 * 3 * pi,
				// about 0.094.
				RotError = (1.0f - c) * Weight * fp32(MMATH_PI);
			}
			if (i < m_nMoveKeys)
			{
				CVec3Dfp32 p = SplineMove(pF0->m_lMoveKeys[i].m_Move, pF1->m_lMoveKeys[i].m_Move,
					pF2->m_lMoveKeys[i].m_Move, pF3->m_lMoveKeys[i].m_Move, s, d0, d1, d2);
				MoveError = (pJ->m_lMoveKeys[i].m_Move - p).Length();
			}
			// Rotation and move errors are held against the same limit in Cull; only the rotation
			// part is weighted.
			fp32 e = (RotError > MoveError) ? RotError : MoveError;
			if (e > Result)
				Result = e;
		}
	}
	return Result;
}

// _b taken in _a's hemisphere, minus _a.
static inline CQuatfp32 AnimOptQuatDiff(const CQuatfp32& _a, const CQuatfp32& _b)
{
	if (_a.DotProd(_b) >= 0.0f)
		return CQuatfp32(_b.x - _a.x, _b.y - _a.y, _b.z - _a.z, _b.w - _a.w);
	return CQuatfp32(-(_a.x + _b.x), -(_a.y + _b.y), -(_a.z + _b.z), -(_a.w + _b.w));
}

// Blends the four components as separate cubics from _q1 to _q2 and then normalizes. The result is
// _q1 at _s = 0, and at _s = 1 it is _q2 or its negative, which is the same rotation.
CQuatfp32 CAnimationOptimizer::SplineQuat(const CQuatfp32& _q0, const CQuatfp32& _q1, const CQuatfp32& _q2,
	const CQuatfp32& _q3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2)
{
	fp32 k0, k1;
	Anim_SplineFactors(_d0, _d1, _d2, k0, k1);
	const CQuatfp32 D01 = AnimOptQuatDiff(_q0, _q1);
	const CQuatfp32 D12 = AnimOptQuatDiff(_q1, _q2);
	const CQuatfp32 D23 = AnimOptQuatDiff(_q2, _q3);
	// Turns _q2 into the hemisphere of _q1, so that Delta is the shorter way between them.
	const fp32 Sign = (_q1.DotProd(_q2) >= 0.0f) ? 1.0f : -1.0f;
	const fp32 s2 = _s * _s, s3 = s2 * _s;
	CQuatfp32 r;
	for (int c = 0; c < 4; c++)
	{
		fp32 m1 = k0 * D01.k[c] + 0.5f * D12.k[c];
		fp32 m2 = (0.5f * D12.k[c] + k1 * D23.k[c]) * Sign;
		fp32 Delta = _q2.k[c] * Sign - _q1.k[c];
		fp32 o = 3.0f * Delta - 2.0f * m1 - m2;
		// The last factor works out to m1 + m2 - 2 * Delta. With m1, m2 and Delta all 1, o is 0
		// and the cubic part vanishes, leaving a straight line.
		r.k[c] = _q1.k[c] + m1 * _s + o * s2 + (m1 + 2.0f * o - m2) * (-0.33333334f) * s3;
	}
	// Blending by component does not keep unit length, and a zero result has no direction to
	// normalize.
	if (r.DotProd(r) != 0.0f)
		r.Normalize();
	return r;
}

// Each axis is interpolated on its own with the same spacing factors, so uneven frame times affect
// the three axes alike.
CVec3Dfp32 CAnimationOptimizer::SplineMove(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2,
	const CVec3Dfp32& _p3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2)
{
	fp32 k0, k1;
	Anim_SplineFactors(_d0, _d1, _d2, k0, k1);
	const fp32 s2 = _s * _s, s3 = s2 * _s;
	CVec3Dfp32 r;
	for (int c = 0; c < 3; c++)
		r.k[c] = Anim_Hermite(_p0.k[c], _p1.k[c], _p2.k[c], _p3.k[c], k0, k1, _s, s2, s3);
	return r;
}
