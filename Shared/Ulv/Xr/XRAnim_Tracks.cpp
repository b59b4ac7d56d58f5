// The track sequence: per-track keys on a shared list of key times, its evaluation,
// its conversion from keyframe sequences and its stored form.
#include "XRAnim.h"
#include "XRAnim_Check.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

// Holds an animation as tracks of rotation and move keys whose times are indices into one shared
// list of key times, m_lKeyTimes. Each track also maps every shared key time to one of its own
// keys, so a track may hold fewer keys than there are key times. Evaluation looks up the frame of
// a time once, then interpolates each track between its own keys around that frame. The lists are
// filled by ConvertSequence, AddFrame, Copy or ReadData; Initialize must follow a conversion, a
// read or the last added frame, since it derives the duration and aligns the rotations.
MRTC_IMPLEMENT_DYNAMIC(CXR_Anim_SequenceTracks, CReferenceCount);

CXR_Anim_SequenceTracks::CXR_Anim_SequenceTracks()
{
}

fp32 CXR_Anim_SequenceTracks::GetFrameDuration(int _iFrame)
{
	int n = m_lKeyTimes.Len();
	// The last key time has no successor, so its frame lasts 0. With key times 0, 0.5 and 1.25,
	// frame 1 lasts 0.75 and frame 2 lasts 0.
	if (_iFrame < 0 || _iFrame >= n - 1)
		return 0.0f;
	return m_lKeyTimes[_iFrame + 1] - m_lKeyTimes[_iFrame];
}

fp32 CXR_Anim_SequenceTracks::GetFrameTime(int _iFrame)
{
	if (_iFrame < 0)
		return 0.0f;
	// Past the end the answer is m_Duration, which is current only once Initialize has run on the
	// present key times.
	if (_iFrame >= m_lKeyTimes.Len())
		return m_Duration;
	return m_lKeyTimes[_iFrame];
}

CXR_Anim_DataKey* CXR_Anim_SequenceTracks::GetDataKey(int _iFrame)
{
	// The index counts data keys, not frames: only frames with parameters have one. The pointer
	// leads into the list itself, so writing through it changes the sequence.
	return &m_lDataKeys[Anim_WrapIndex(_iFrame, m_lDataKeys.Len())];
}

void CXR_Anim_SequenceTracks::Initialize()
{
	int n = m_lKeyTimes.Len();
	// The duration is the last key time, not a sum of frame lengths, so the key times must be in
	// ascending order.
	m_Duration = n ? m_lKeyTimes[n - 1] : 0.0f;
	if (GetLoopType() == 1)
		m_Flags |= ANIMFLAGS_LOOPING;
	AlignRotations();
}

void CXR_Anim_SequenceTracks::AlignRotations()
{
	// A quaternion and its negative are the same rotation, but interpolating between keys of
	// opposite sign would turn the long way round. Flipping signs until neighbours have a dot
	// product of at least 0 avoids that without changing any pose.
	for (int t = 0; t < m_lRotTracks.Len(); t++)
	{
		CXR_Anim_RotKey* pKeys = m_lRotTracks[t].m_lKeys.GetBasePtr();
		int nKeys = m_lRotTracks[t].m_lKeys.Len();
		for (int k = 1; k < nKeys; k++)
		{
			// Key k - 1 has already been settled here, so a flip carries on down the track. If the
			// stored products are -0.9 for keys 0 and 1 and 0.8 for keys 1 and 2, key 1 is
			// flipped, the second product becomes -0.8 and key 2 is flipped too.
			if (pKeys[k - 1].m_Rot.DotProd(pKeys[k].m_Rot) < 0.0f)
			{
				for (int c = 0; c < 4; c++)
					pKeys[k].m_Rot.k[c] = -pKeys[k].m_Rot.k[c];
			}
		}
	}
}

bool CXR_Anim_SequenceTracks::GetFrameAndFraction(fp32 _Time, int& _iFrame, fp32& _Fraction)
{
	const int n = m_lKeyTimes.Len();
	// A single key time spans no segment to search or divide by, so it is answered directly as
	// frame 0, fraction 0.
	if (n == 1)
	{
		_iFrame = 0;
		_Fraction = 0.0f;
		return true;
	}
	const fp32* pTimes = m_lKeyTimes.GetBasePtr();
	return FindFrame(
		_Time, n,
		[pTimes, n](int _i) { return pTimes[Anim_WrapIndex(_i, n)]; },
		_iFrame, _Fraction);
}

int CXR_Anim_SequenceTracks::FrameAt(fp32 _Time)
{
	// The result of the lookup is not passed on; a lookup that leaves iFrame alone yields frame 0.
	int iFrame = 0;
	fp32 Fraction = 0.0f;
	GetFrameAndFraction(_Time, iFrame, Fraction);
	return iFrame;
}

// Keys k-1 .. k+2 around key time f (-1 for a missing neighbour) and their key times;
// a missing neighbour takes the time of the first or the last key. Returns the key
// count of the track.
template <class TTrack>
int CXR_Anim_SequenceTracks::TrackWindow(const TTrack& _Track, int _iFrame, int* _piKeys, fp32* _pTimes) const
{
	const int nKeys = _Track.m_lKeys.Len();
	// The frame is an index into the shared key times, while k is an index into this track's keys.
	// For shared times 0, 1, 2, 3 and keys at times 0 and 2, frame 1 leads to key 0, whose next
	// key lies two frames away.
	const int k = _Track.m_liFrameKeys[_iFrame];
	for (int o = -1; o <= 2; o++)
	{
		int kk = k + o;
		int iTime;
		if (kk < 0)
		{
			iTime = _Track.m_liKeyTimes[0];
			kk = -1;
		}
		else if (kk >= nKeys)
		{
			iTime = _Track.m_liKeyTimes[nKeys - 1];
			kk = -1;
		}
		else
			iTime = _Track.m_liKeyTimes[kk];
		// Slot 1 is the frame's own key and slot 2 the next one. A track of three keys with k = 1
		// fills the slots with 0, 1, 2, -1, and the time of key 2 stands in slots 2 and 3.
		_piKeys[o + 1] = kk;
		_pTimes[o + 1] = m_lKeyTimes[iTime];
	}
	return nKeys;
}

template <class TTrack, class TValue>
void CXR_Anim_SequenceTracks::EvalTrackKeys(const TTrack& _Track, int _iFrame, fp32 _Time, TValue& _Dest) const
{
	// A single key is held at all times. This return has to come before TrackWindow, because
	// ReadTrack accepts a track of one key whose frame list is shorter than the list of key times.
	if (_Track.m_lKeys.Len() < 2)
	{
		_Track.m_lKeys[0].GetValue(_Dest);
		return;
	}
	int liKeys[4];
	fp32 lTimes[4];
	TrackWindow(_Track, _iFrame, liKeys, lTimes);
	const auto* pKeys = _Track.m_lKeys.GetBasePtr();
	if (liKeys[2] < 0)
	{
		// Frame keys that point at the last key (not made by this system): hold it.
		pKeys[liKeys[1]].GetValue(_Dest);
		return;
	}
	// Lengths of the segments before, at and after the time. A missing neighbour repeats the end
	// key's time, so d0 or d2 becomes 0 there.
	fp32 d0 = lTimes[1] - lTimes[0], d1 = lTimes[2] - lTimes[1], d2 = lTimes[3] - lTimes[2];
	// The fraction runs over the track's own segment, not over the shared frame: with keys at 0
	// and 2 and shared times 0, 1, 2, time 1.5 gives 0.75. Two keys at the same time give 0
	// instead of a division by zero, and the negated test below also turns a NaN into 0.
	fp32 s = (d1 != 0.0f) ? (_Time - lTimes[1]) / d1 : 0.0f;
	// Times before the first key time or past the last hold the end keys, as the frame
	// lookup does: outside its segment the cubic runs away from the keys.
	if (!(s > 0.0f))
		s = 0.0f;
	else if (s > 1.0f)
		s = 1.0f;
	// The two middle keys exist at this point; the outer two are passed as null at the ends of the
	// track, which Interpolate has to accept.
	Interpolate((liKeys[0] >= 0) ? &pKeys[liKeys[0]] : nullptr, &pKeys[liKeys[1]], &pKeys[liKeys[2]],
		(liKeys[3] >= 0) ? &pKeys[liKeys[3]] : nullptr, s, d0, d1, d2, &_Dest, 1);
}

void CXR_Anim_SequenceTracks::EvalTrack(const CXR_Anim_RotTrack& _Track, int _iFrame, fp32 _Time, CQuatfp32& _Dest) const
{
	EvalTrackKeys(_Track, _iFrame, _Time, _Dest);
}

void CXR_Anim_SequenceTracks::EvalTrack(const CXR_Anim_MoveTrack& _Track, int _iFrame, fp32 _Time, CVec3Dfp32& _Dest) const
{
	EvalTrackKeys(_Track, _iFrame, _Time, _Dest);
}

void CXR_Anim_SequenceTracks::Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove)
{
	// Without key times there is no frame to look up, so no track counts as usable and the whole
	// output gets the defaults. The count is also cut to the caller's array.
	int nRot = (m_lKeyTimes.Len() > 0) ? m_lRotTracks.Len() : 0;
	if (nRot > _nRot)
		nRot = _nRot;
	int nMove = (m_lKeyTimes.Len() > 0) ? m_lMoveTracks.Len() : 0;
	if (nMove > _nMove)
		nMove = _nMove;
	// One lookup serves all tracks, since they share the key times; it is left out when there is
	// nothing to evaluate.
	int iFrame = (nRot || nMove) ? FrameAt(_Time) : 0;
	for (int j = 0; j < nRot; j++)
		EvalTrack(m_lRotTracks[j], iFrame, _Time, _pRot[j]);
	for (int j = 0; j < nMove; j++)
		EvalTrack(m_lMoveTracks[j], iFrame, _Time, _pMove[j]);
	// Elements beyond the tracks are still written, so the caller never reads stale values: with 5
	// rotation tracks and room for 8, elements 5 to 7 are set by Unit().
	for (int j = nRot; j < _nRot; j++)
		_pRot[j].Unit();
	for (int j = nMove; j < _nMove; j++)
		_pMove[j] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CXR_Anim_SequenceTracks::EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot)
{
	// The null array goes with a count of 0, which keeps every loop of Eval away from it.
	Eval(_Time, _pRot, _nRot, nullptr, 0);
}

void CXR_Anim_SequenceTracks::EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove)
{
	Eval(_Time, nullptr, 0, _pMove, _nMove);
}

void CXR_Anim_SequenceTracks::EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	// Eval takes rotations first, the reverse of this parameter order. A missing track 0 yields
	// the defaults of Eval.
	Eval(_Time, &_Rot, 1, &_Move, 1);
}

void CXR_Anim_SequenceTracks::GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	// Both track lists must hold a track 0; only a track without keys is provided for. The delta
	// comes from the stored first and last keys, with no evaluation.
	const CXR_Anim_MoveTrack& Move = m_lMoveTracks[0];
	const CXR_Anim_RotTrack& Rot = m_lRotTracks[0];
	int nMove = Move.m_lKeys.Len();
	if (nMove)
		_Move = Move.m_lKeys[nMove - 1].m_Move - Move.m_lKeys[0].m_Move;
	else
		_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	int nRot = Rot.m_lKeys.Len();
	if (nRot)
	{
		// Inverse works in place, so a copy is inverted and the stored key stays as it is. The
		// product undoes the first rotation before applying the last.
		CQuatfp32 Inv = Rot.m_lKeys[0].m_Rot;
		Inv.Inverse();
		Rot.m_lKeys[nRot - 1].m_Rot.Multiply(Inv, _Rot);
	}
	else
		_Rot.Unit();
}

CXR_Anim_Keyframe* CXR_Anim_SequenceTracks::GetFrameData(int _iFrame)
{
	const int n = m_lKeyTimes.Len();
	if (_iFrame < 0 || _iFrame >= n)
		return nullptr;
	// One frame object is made on first use and refilled by each later call, so a returned pointer
	// shows the new frame after the next call. Callers that keep a frame must duplicate it, as
	// CreateSequence does.
	if (!m_spFrameData)
	{
		m_spFrameData = new CXR_Anim_Keyframe;
		if (!m_spFrameData)
			ThrowMemError("GetFrameData");
	}
	CXR_Anim_Keyframe* pFrame = m_spFrameData;
	const fp32 Time = m_lKeyTimes[_iFrame];
	// Reset so that nothing from an earlier call stays behind. Only the time is filled in; event
	// parameters are left out and have to be taken from m_lDataKeys.
	pFrame->m_DataKey = CXR_Anim_DataKey();
	pFrame->m_DataKey.m_Time = Time;
	pFrame->m_lRotKeys.SetLen(m_lRotTracks.Len());
	pFrame->m_lMoveKeys.SetLen(m_lMoveTracks.Len());
	// A track's key at or before the key time serves when it sits at that time;
	// otherwise the track is evaluated there.
	for (int t = 0; t < m_lRotTracks.Len(); t++)
	{
		const CXR_Anim_RotTrack& Track = m_lRotTracks[t];
		int k = Track.m_liFrameKeys[_iFrame];
		// For key times 0, 1, 2 and a track with keys at 0 and 2, frame 1 finds key 0, which is a
		// whole unit off, so the track is evaluated halfway. Frames 0 and 2 take the stored key
		// unchanged.
		if (M_Fabs(m_lKeyTimes[Track.m_liKeyTimes[k]] - Time) < 0.001f)
			pFrame->m_lRotKeys[t].m_Rot = Track.m_lKeys[k].m_Rot;
		else
			EvalTrack(Track, _iFrame, Time, pFrame->m_lRotKeys[t].m_Rot);
	}
	for (int t = 0; t < m_lMoveTracks.Len(); t++)
	{
		const CXR_Anim_MoveTrack& Track = m_lMoveTracks[t];
		int k = Track.m_liFrameKeys[_iFrame];
		if (M_Fabs(m_lKeyTimes[Track.m_liKeyTimes[k]] - Time) < 0.001f)
			pFrame->m_lMoveKeys[t].m_Move = Track.m_lKeys[k].m_Move;
		else
			EvalTrack(Track, _iFrame, Time, pFrame->m_lMoveKeys[t].m_Move);
	}
	return pFrame;
}

const CXR_Anim_DataKey* CXR_Anim_SequenceTracks::GetEvents(fp32& _Time, fp32 _EndTime, int _Mask)
{
	const int nKeys = m_lDataKeys.Len();
	if (!nKeys)
		return nullptr;
	// An end time of -1 stands for the whole rest of the sequence.
	if (_EndTime == -1.0f)
		_EndTime = m_Duration;
	if (_Time < 0.0f || _EndTime > m_Duration || _Time > _EndTime)
		return nullptr;
	// Data keys exist only for frames with events: the walk starts at the first one at
	// or after the time. A key at the last key time never matches, since the end time
	// is at most the duration.
	int i = 0;
	while (i < nKeys && m_lDataKeys[i].m_Time < _Time)
		i++;
	for (; i < nKeys; i++)
	{
		const CXR_Anim_DataKey& Key = m_lDataKeys[i];
		// The end time is exclusive. Data keys must be in ascending time, as both the skip above
		// and the early return below rely on it.
		if (Key.m_Time < _EndTime && Key.MatchesEvents(_Mask))
		{
			// The caller's time moves to the middle of the key's frame, so that a repeated call
			// goes on to the next event. A key at 1.0 with the next key time at 1.5 leaves 1.25,
			// and the next walk skips it.
			_Time = Key.m_Time + GetFrameDuration(FrameAt(Key.m_Time)) * 0.5f;
			return &Key;
		}
		if (Key.m_Time > _EndTime)
			return nullptr;
	}
	return nullptr;
}

// Walks the data keys like GetEvents and also hands back the frame of the key found. Here the end
// time is inclusive: a key exactly at _EndTime can match. Both output parameters stay unchanged
// when nothing is found.
const CXR_Anim_DataKey* CXR_Anim_SequenceTracks::GetEventsAndFrame(int& _iFrame, fp32& _Time, fp32 _EndTime, int _Mask)
{
	const int nKeys = m_lDataKeys.Len();
	if (!nKeys || !m_lKeyTimes.Len())
		return nullptr;
	if (_EndTime == -1.0f)
		_EndTime = m_Duration;
	if (_Time < 0.0f || _EndTime > m_Duration || _Time > _EndTime)
		return nullptr;
	for (int i = 0; i < nKeys; i++)
	{
		const CXR_Anim_DataKey& Key = m_lDataKeys[i];
		if (Key.m_Time < _Time)
			continue;
		if (Key.m_Time > _EndTime)
			return nullptr;
		if (Key.MatchesEvents(_Mask))
		{
			_iFrame = FrameAt(Key.m_Time);
			_Time = Key.m_Time + GetFrameDuration(_iFrame) * 0.5f;
			return &Key;
		}
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------
void CXR_Anim_SequenceTracks::Clear()
{
	// New lists are assigned rather than the old ones emptied, because another sequence may share
	// their data. Flags, name, comment and duration are left alone.
	m_lDataKeys = TList_Vector<CXR_Anim_DataKey>();
	m_lKeyTimes = TList_Vector<fp32>();
	m_lRotTracks = TList_Vector<CXR_Anim_RotTrack>();
	m_lMoveTracks = TList_Vector<CXR_Anim_MoveTrack>();
}

// Element-wise copies: the vectors of a track share their data when assigned.
template <class TTrack>
static void CopyTracks(const TList_Vector<TTrack>& _lSrc, TList_Vector<TTrack>& _lDest)
{
	_lDest = TList_Vector<TTrack>();
	_lDest.SetLen(_lSrc.Len());
	for (int t = 0; t < _lSrc.Len(); t++)
	{
		// A fresh track for each pass: adding to its empty lists copies the elements, and the
		// assignment at the end shares data only with this local, which then goes away.
		TTrack Track;
		Track.m_lKeys.Add(_lSrc[t].m_lKeys);
		Track.m_liKeyTimes.Add(_lSrc[t].m_liKeyTimes);
		Track.m_liFrameKeys.Add(_lSrc[t].m_liFrameKeys);
		_lDest[t] = Track;
	}
}

void CXR_Anim_SequenceTracks::Copy(const CXR_Anim_SequenceTracks& _Seq)
{
	// Add appends, so the lists must be empty first. For the same reason _Seq must be another
	// object: copying a sequence to itself would clear the source.
	Clear();
	m_lDataKeys.Add(_Seq.m_lDataKeys);
	m_lKeyTimes.Add(_Seq.m_lKeyTimes);
	CopyTracks(_Seq.m_lRotTracks, m_lRotTracks);
	CopyTracks(_Seq.m_lMoveTracks, m_lMoveTracks);
}

TPtr<CXR_Anim_SequenceData> CXR_Anim_SequenceTracks::Duplicate() const
{
	TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
	if (!spSeq)
		ThrowMemError("Duplicate");
	spSeq->Copy(*this);
	return TPtr<CXR_Anim_SequenceData>(spSeq.Get());
}

void CXR_Anim_SequenceTracks::ConvertSequence(CXR_Anim_Sequence* _pSeq)
{
	MRTC_ProfileScope Scope("ConvertSequence", "XR_ANIM");
	Clear();
	m_Flags = _pSeq->m_Flags;
	m_TimeFormat = _pSeq->m_TimeFormat;
	m_Name = _pSeq->m_Name;
	m_Comment = _pSeq->m_Comment;

	const int F = _pSeq->GetNumFrames();
	int R = 0, M = 0;
	if (F < 1)
		ConsoleWrite(CStr("Old sequence ") + m_Name + CStr(" contains 0 keys!"));
	else
	{
		// Frame 0 decides the track counts, so each later frame must hold at least as many keys.
		R = _pSeq->GetFrame(0)->m_lRotKeys.Len();
		M = _pSeq->GetFrame(0)->m_lMoveKeys.Len();
	}
	m_lRotTracks.SetLen(R);
	m_lMoveTracks.SetLen(M);
	m_lKeyTimes.SetLen(F);
	// Sized for the case that every frame has parameters and cut to the number found at the end:
	// 10 frames of which 2 have parameters leave 2 data keys.
	m_lDataKeys.SetLen(F);
	for (int t = 0; t < R; t++)
	{
		m_lRotTracks[t].m_lKeys.SetLen(F);
		m_lRotTracks[t].m_liKeyTimes.SetLen(F);
		m_lRotTracks[t].m_liFrameKeys.SetLen(F);
	}
	for (int t = 0; t < M; t++)
	{
		m_lMoveTracks[t].m_lKeys.SetLen(F);
		m_lMoveTracks[t].m_liKeyTimes.SetLen(F);
		m_lMoveTracks[t].m_liFrameKeys.SetLen(F);
	}
	int nDataKeys = 0;
	for (int i = 0; i < F; i++)
	{
		const CXR_Anim_Keyframe* pFrame = _pSeq->GetFrame(i);
		m_lKeyTimes[i] = pFrame->m_DataKey.m_Time;
		if (pFrame->m_DataKey.HasParams())
			m_lDataKeys[nDataKeys++] = pFrame->m_DataKey;
		for (int t = 0; t < R; t++)
		{
			CXR_Anim_RotTrack& Track = m_lRotTracks[t];
			Track.m_lKeys[i] = pFrame->m_lRotKeys[t];
			// Every frame gives every track a key, so key, key time and frame share the index i
			// and both index lists are the identity.
			Track.m_liKeyTimes[i] = uint16(i);
			Track.m_liFrameKeys[i] = uint16(i);
		}
		for (int t = 0; t < M; t++)
		{
			CXR_Anim_MoveTrack& Track = m_lMoveTracks[t];
			Track.m_lKeys[i] = pFrame->m_lMoveKeys[t];
			Track.m_liKeyTimes[i] = uint16(i);
			Track.m_liFrameKeys[i] = uint16(i);
		}
	}
	m_lDataKeys.SetLen(nDataKeys);
}

template <class TTrack, class TKey>
static void AppendTrackKey(TTrack& _Track, const TKey& _Key, int _iTime)
{
	// Must come before the key is added: the length at this point is the index the new key is
	// about to get.
	_Track.m_liFrameKeys.Add(uint16(_Track.m_lKeys.Len()));
	_Track.m_lKeys.Add(_Key);
	_Track.m_liKeyTimes.Add(uint16(_iTime));
}

void CXR_Anim_SequenceTracks::AddFrame(TPtr<CXR_Anim_Keyframe> _spFrame)
{
	const int iTime = m_lKeyTimes.Len();
	// Tracks hold key and time indices in 16 bits, and Write stores the counts in 16 bits as well.
	// The last key time accepted has index 65534, which makes 65535 in all.
	if (iTime >= 65535)
		ThrowError("AddFrame", "A track sequence holds at most 65535 key times.");
	m_lKeyTimes.Add(_spFrame->m_DataKey.m_Time);
	if (_spFrame->m_DataKey.HasParams())
		m_lDataKeys.Add(_spFrame->m_DataKey);
	// The first frame fixes the number of tracks. Keys that a later frame holds beyond that number
	// are ignored.
	if (iTime == 0)
	{
		m_lRotTracks.SetLen(_spFrame->m_lRotKeys.Len());
		m_lMoveTracks.SetLen(_spFrame->m_lMoveKeys.Len());
	}
	// Tracks the frame holds no key for keep their last key for this key time.
	for (int t = 0; t < m_lRotTracks.Len(); t++)
	{
		CXR_Anim_RotTrack& Track = m_lRotTracks[t];
		// With 3 keys so far and none in this frame, the track's frame list gains a 2 while its
		// keys and key times stay at 3. The frame list therefore grows by one per frame on every
		// track.
		if (t < _spFrame->m_lRotKeys.Len())
			AppendTrackKey(Track, _spFrame->m_lRotKeys[t], iTime);
		else
			Track.m_liFrameKeys.Add(uint16(Track.m_lKeys.Len() - 1));
	}
	for (int t = 0; t < m_lMoveTracks.Len(); t++)
	{
		CXR_Anim_MoveTrack& Track = m_lMoveTracks[t];
		if (t < _spFrame->m_lMoveKeys.Len())
			AppendTrackKey(Track, _spFrame->m_lMoveKeys[t], iTime);
		else
			Track.m_liFrameKeys.Add(uint16(Track.m_lKeys.Len() - 1));
	}
}

fp32 CXR_Anim_SequenceTracks::GetKeyDuration(int _iKey, int _iTrack, bool _bRot)
{
	const TList_Vector<uint16>& liTimes = _bRot ? m_lRotTracks[_iTrack].m_liKeyTimes : m_lMoveTracks[_iTrack].m_liKeyTimes;
	// The duration reaches to the track's next key and can span several frames: key times 0, 0.1,
	// 0.2, 0.3 and a track using indices 0 and 3 give 0.3 for key 0. The last key gives 0.
	if (_iKey < 0 || _iKey >= liTimes.Len() - 1)
		return 0.0f;
	return m_lKeyTimes[liTimes[_iKey + 1]] - m_lKeyTimes[liTimes[_iKey]];
}

TPtr<CXR_Anim_Sequence> CXR_Anim_SequenceTracks::CreateSequence()
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	if (!spSeq)
		ThrowMemError("CreateSequence");
	spSeq->m_Flags = m_Flags;
	spSeq->m_TimeFormat = 1;
	spSeq->m_Name = m_Name;
	spSeq->m_Comment = m_Comment;
	int iData = 0;
	for (int i = 0; i < m_lKeyTimes.Len(); i++)
	{
		// GetFrameData reuses its frame object, so without the copy all frames of the new sequence
		// would be the same one. Tracks without a key at this time contribute an evaluated one.
		TPtr<CXR_Anim_Keyframe> spFrame = GetFrameData(i)->Duplicate();
		// Both lists ascend in time, so one forward index is enough. Data keys that lie before
		// this key time and matched no frame are passed over.
		while (iData < m_lDataKeys.Len() && m_lDataKeys[iData].m_Time < m_lKeyTimes[i] - 0.001f)
			iData++;
		if (iData < m_lDataKeys.Len() && M_Fabs(m_lDataKeys[iData].m_Time - m_lKeyTimes[i]) < 0.001f)
			spFrame->m_DataKey = m_lDataKeys[iData++];
		// The data key may differ from the key time by less than 0.001; the shared key time is the
		// one kept.
		spFrame->m_DataKey.m_Time = m_lKeyTimes[i];
		spSeq->AddFrame(spFrame);
	}
	spSeq->Initialize();
	return spSeq;
}

// ---------------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------------
// Reads one track of a stored track sequence; a version other than 0x100 is an empty
// track of which nothing more is read.
template <class TTrack>
static void ReadTrack(CCFile* _pFile, TTrack& _Track, int _KeySize, int _KeyVersion, int _nKeyTimes)
{
	int32 Version;
	_pFile->ReadLE(Version);
	// The file position stays right after the version, where the next track begins. Such a track
	// takes 4 bytes, the size per track that ReadData uses when it checks the track counts.
	if (Version != 0x100)
		return;
	uint16 n;
	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, 2, "CXR_Anim_SequenceTracks::ReadData");
	_Track.m_liKeyTimes.SetLen(n);
	_pFile->ReadLE(_Track.m_liKeyTimes.GetBasePtr(), n);
	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, 2, "CXR_Anim_SequenceTracks::ReadData");
	_Track.m_liFrameKeys.SetLen(n);
	_pFile->ReadLE(_Track.m_liFrameKeys.GetBasePtr(), n);
	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, _KeySize, "CXR_Anim_SequenceTracks::ReadData");
	_Track.m_lKeys.SetLen(n);
	for (int k = 0; k < n; k++)
		_Track.m_lKeys[k].Read(_pFile, _KeyVersion);
	// Evaluation follows these indices: each must lie inside the list it points into.
	const int nKeys = _Track.m_lKeys.Len();
	// Each key needs one key time, and a track of two or more keys needs a frame entry for every
	// shared key time. With 5 key times and 2 keys that means at least 5 entries, each 0 or 1. A
	// track without keys passes only if both index lists are empty.
	bool bValid = _Track.m_liKeyTimes.Len() == nKeys && (nKeys < 2 || _Track.m_liFrameKeys.Len() >= _nKeyTimes);
	for (int k = 0; bValid && k < _Track.m_liKeyTimes.Len(); k++)
		bValid = _Track.m_liKeyTimes[k] < _nKeyTimes;
	for (int k = 0; bValid && k < _Track.m_liFrameKeys.Len(); k++)
		bValid = _Track.m_liFrameKeys[k] < nKeys;
	if (!bValid)
		ThrowError_static("CXR_Anim_SequenceTracks::ReadData",
			CStr("Track indices out of range. (%s)", _pFile->GetFileName().Str()).Str());
}

template <class TTrack>
static void WriteTrack(CCFile* _pFile, const TTrack& _Track, int _KeyVersion)
{
	// Tested before the first write, so a track that is too long is not begun in the file.
	if (_Track.m_liKeyTimes.Len() > 65535 || _Track.m_liFrameKeys.Len() > 65535 || _Track.m_lKeys.Len() > 65535)
		ThrowError_static("CXR_Anim_SequenceTracks::Write", "A track holds more than 65535 keys or key times.");
	_pFile->WriteLE(int32(0x100));
	_pFile->WriteLE(uint16(_Track.m_liKeyTimes.Len()));
	_pFile->WriteLE(_Track.m_liKeyTimes.GetBasePtr(), _Track.m_liKeyTimes.Len());
	_pFile->WriteLE(uint16(_Track.m_liFrameKeys.Len()));
	_pFile->WriteLE(_Track.m_liFrameKeys.GetBasePtr(), _Track.m_liFrameKeys.Len());
	_pFile->WriteLE(uint16(_Track.m_lKeys.Len()));
	for (int k = 0; k < _Track.m_lKeys.Len(); k++)
	{
		// Chosen at compile time by the key type: keys with m_Rot take a version when written, the
		// others take none, and _KeyVersion goes unused for them.
		if constexpr (requires { _Track.m_lKeys[k].m_Rot; })
			_Track.m_lKeys[k].Write(_pFile, _KeyVersion);
		else
			_Track.m_lKeys[k].Write(_pFile);
	}
}

void CXR_Anim_SequenceTracks::ReadData(CCFile* _pFile, int _Flags)
{
	Clear();
	int32 Version;
	_pFile->ReadLE(Version);
	if (Version != 0x100)
		ThrowError("ReadData", "Wrong animation format");
	_pFile->ReadLE(m_TimeFormat);
	_pFile->ReadLE(m_Flags);
	m_Name.Read(_pFile);
	m_Comment.Read(_pFile);

	uint16 n;
	_pFile->ReadLE(n);
	// The smallest data key on file: version, time, an empty text and five parameters.
	Anim_CheckCount(_pFile, n, 22, "CXR_Anim_SequenceTracks::ReadData");
	m_lDataKeys.SetLen(n);
	for (int i = 0; i < n; i++)
		m_lDataKeys[i].Read(_pFile);

	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, 4, "CXR_Anim_SequenceTracks::ReadData");
	m_lKeyTimes.SetLen(n);
	_pFile->ReadLE(m_lKeyTimes.GetBasePtr(), n);
	// n is reused for the counts that follow, so the number of key times is kept for the index
	// checks of ReadTrack.
	const int nKeyTimes = n;

	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, 4, "CXR_Anim_SequenceTracks::ReadData");
	m_lRotTracks.SetLen(n);
	for (int t = 0; t < n; t++)
		ReadTrack(_pFile, m_lRotTracks[t], CXR_Anim_RotKey::GetStoredSize(3), 3, nKeyTimes);

	_pFile->ReadLE(n);
	Anim_CheckCount(_pFile, n, 4, "CXR_Anim_SequenceTracks::ReadData");
	m_lMoveTracks.SetLen(n);
	for (int t = 0; t < n; t++)
		ReadTrack(_pFile, m_lMoveTracks[t], CXR_Anim_MoveKey::GetStoredSize(0x104), 0x104, nKeyTimes);

	// Name and comment stand before the lists in the file and must be read in any case; the two
	// flag bits only drop them afterwards.
	if (_Flags & 1)
		m_Name = "";
	if (_Flags & 2)
		m_Comment = "";
}

void CXR_Anim_SequenceTracks::Write(CCFile* _pFile) const
{
	// Counts are stored in 16 bits: a longer list would be cut off in the file.
	if (m_lDataKeys.Len() > 65535 || m_lKeyTimes.Len() > 65535 || m_lRotTracks.Len() > 65535 ||
		m_lMoveTracks.Len() > 65535)
		ThrowError("Write", "A track sequence holds more than 65535 entries of a list.");
	// Order and widths from here on must mirror ReadData field by field, and the key versions 3
	// and 0x104 must equal the ones it passes to ReadTrack.
	_pFile->WriteLE(int32(0x100));
	_pFile->WriteLE(m_TimeFormat);
	_pFile->WriteLE(m_Flags);
	m_Name.Write(_pFile);
	m_Comment.Write(_pFile);
	_pFile->WriteLE(uint16(m_lDataKeys.Len()));
	for (int i = 0; i < m_lDataKeys.Len(); i++)
		m_lDataKeys[i].Write(_pFile);
	_pFile->WriteLE(uint16(m_lKeyTimes.Len()));
	_pFile->WriteLE(m_lKeyTimes.GetBasePtr(), m_lKeyTimes.Len());
	_pFile->WriteLE(uint16(m_lRotTracks.Len()));
	for (int t = 0; t < m_lRotTracks.Len(); t++)
		WriteTrack(_pFile, m_lRotTracks[t], 3);
	_pFile->WriteLE(uint16(m_lMoveTracks.Len()));
	for (int t = 0; t < m_lMoveTracks.Len(); t++)
		WriteTrack(_pFile, m_lMoveTracks[t], 0x104);
}
