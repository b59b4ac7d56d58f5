// Building a compressed set from a plain one: key reduction of every keyframe
// sequence, then every track pooled into the shared tables.
#include "XRAnimCompressed.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// Table limits: pooled values and track words are addressed by 16-bit indices, track
// words by 14 bits in the engine's records.
static const int ANIM_MAX_QUATS = 65535;
static const int ANIM_MAX_MOVES = 65535;
static const int ANIM_MAX_TRACKS = 16383;
// Sequence fields are 16 bits (positions and counts) and 8 bits (track counts).
static const int ANIM_MAX_POS16 = 65535;
static const int ANIM_MAX_SEQ_TRACKS = 255;
// Bytes of a sequence record beyond its header.
static const int ANIM_COMPSEQ_FIELD_BYTES = 16;

// Only the bucket of _Q is searched, so a near value that falls into another bucket is not found
// and _Q is pooled as a new entry. On a match the caller gets the index of the stored neighbour,
// not of an exact copy.
int CXR_Anim_Compressed::Compress_AddQuat(const CXR_Anim_Quatint16& _Q)
{
	// Compress creates the hash; a call before that ends here.
	if (!m_spQuatHash)
		ThrowError("Compress_AddQuat", "Hash not initialized.");
	const int iBucket = CXR_Anim_QuatHash::GetBucket(_Q);
	for (int i = m_spQuatHash->GetBucketHead(iBucket); i != -1; i = m_spQuatHash->GetNext(i))
		if (Anim_QuatNear(m_lQuats[i], _Q, 1))
			return i;
	// The limit is tested only after the search failed, so a full pool still serves values it
	// already holds. The highest index handed out is 65534, which the uint16 casts of the callers
	// can hold.
	if (m_lQuats.Len() >= ANIM_MAX_QUATS)
		ThrowError("Compress_AddQuat", "Too many quaternions.");
	int i = m_lQuats.Add(_Q);
	// The hash refers to quaternions by their index in m_lQuats, so each Add needs its Insert;
	// without it later equal values would not be found.
	m_spQuatHash->Insert(i, iBucket);
	return i;
}

// Linear search for the first pooled move within 0.001 on each axis, so the time per call grows
// with the pool. The comparison is with the stored value, so a reused move is at most 0.001 off
// per axis: 1.0005 finds a pooled 1.0.
int CXR_Anim_Compressed::Compress_AddMove(const CVec3Dfp32& _Move)
{
	const CVec3Dfp32* pMoves = m_lMoves.GetBasePtr();
	for (int i = 0; i < m_lMoves.Len(); i++)
	{
		const CVec3Dfp32& v = pMoves[i];
		if (M_Fabs(v.k[0] - _Move.k[0]) <= 0.001f && M_Fabs(v.k[1] - _Move.k[1]) <= 0.001f &&
			M_Fabs(v.k[2] - _Move.k[2]) <= 0.001f)
			return i;
	}
	if (m_lMoves.Len() >= ANIM_MAX_MOVES)
		ThrowError("Compress_AddMove", "Too many moves.");
	return m_lMoves.Add(_Move);
}

// Words are compared whole, position and constant flag together. A word holds no length, so a
// short track and a longer one that begins with the same indices can share one word; the frame
// count of the sequence tells how much of the run is used.
int CXR_Anim_Compressed::Compress_AddTrack(CXR_Anim_CompressedTrack _Track)
{
	const CXR_Anim_CompressedTrack* pTracks = m_lTracks.GetBasePtr();
	for (int i = 0; i < m_lTracks.Len(); i++)
		if (pTracks[i] == _Track)
			return i;
	if (m_lTracks.Len() >= ANIM_MAX_TRACKS)
		ThrowError("Compress_AddTrack", "Too many tracks.");
	return m_lTracks.Add(_Track);
}

// Looks for the run at any position of the index table, also inside or across runs added earlier.
// With 5 6 7 8 in the table, the run 6 7 returns position 1 and adds nothing. A new run goes to
// the end.
int CXR_Anim_Compressed::Compress_AddIndexRun(const uint16* _piIndices, int _n)
{
	m_nIndicesOffered += _n;
	const int nHave = m_liQuats.Len();
	const uint16* pHave = m_liQuats.GetBasePtr();
	// The first index is compared before memcmp as a cheap filter, because this scan covers the
	// whole table for each new run.
	for (int p = 0; p + _n <= nHave; p++)
		if (pHave[p] == _piIndices[0] && !memcmp(pHave + p, _piIndices, size_t(_n) * sizeof(uint16)))
			return p;
	// Run positions are kept in the low 30 bits of a track word.
	if (int64(nHave) + _n > int64(ANIM_COMPTRACK_POSMASK))
		ThrowError("Compress_AddIndexRun", "Too many track indices.");
	m_liQuats.Insertx(nHave, _piIndices, _n);
	return nHave;
}

// Pools one track of either kind: a word for its run of per-frame indices.
template <class TTrack, class FPool>
static CXR_Anim_CompressedTrack AnimCompressTrack(CXR_Anim_Compressed* _pSet, const TTrack& _Track, int _nFrames,
	TList_Vector<uint16>& _liRun, FPool _Pool, bool& _bConstant)
{
	_bConstant = false;
	// A track without keys takes the unit word and uses no space in the value or index tables.
	// _bConstant stays false for it.
	if (_Track.m_liFrameKeys.Len() == 0 || _Track.m_lKeys.Len() == 0)
		return ANIM_COMPTRACK_UNIT;
	if (_Track.m_lKeys.Len() == 1)
	{
		uint16 k = uint16(_Pool(_Track.m_lKeys[0]));
		_bConstant = true;
		return uint32(_pSet->Compress_AddIndexRun(&k, 1)) | ANIM_COMPTRACK_CONSTANT;
	}
	// The buffer is shared by the tracks of a sequence and overwritten here, so a run must be
	// pooled before the next track is handled.
	_liRun.QuickSetLen(_nFrames);
	uint16* pRun = _liRun.GetBasePtr();
	const int iLast = _Track.m_liFrameKeys.Len() - 1;
	bool bSame = true;
	for (int j = 0; j < _nFrames; j++)
	{
		// A frame-key list shorter than the frame count repeats its last entry. With frame keys 0
		// 1 1 and five frames, iLast is 2 and the run uses keys 0 1 1 1 1.
		pRun[j] = uint16(_Pool(_Track.m_lKeys[_Track.m_liFrameKeys[(j < iLast) ? j : iLast]]));
		// Pooled indices are compared, not keys, so keys that differ slightly but were pooled to
		// one value still make a constant track.
		if (pRun[j] != pRun[0])
			bSame = false;
	}
	// One index then stands for all frames. The frame count is tested because with no frames
	// pRun[0] was never written.
	if (bSame && _nFrames > 0)
	{
		_bConstant = true;
		return uint32(_pSet->Compress_AddIndexRun(pRun, 1)) | ANIM_COMPTRACK_CONSTANT;
	}
	return uint32(_pSet->Compress_AddIndexRun(pRun, _nFrames));
}

// Appends one track sequence to the shared tables and records in _pSeq where its parts begin. The
// sequence limits are tested before anything is written, but the pool limits can still throw
// later, when the tables have already grown.
void CXR_Anim_Compressed::CompressSequence(CXR_Anim_SequenceCompressed* _pSeq, const CXR_Anim_SequenceTracks* _pSrc)
{
	const int nFrames = _pSrc->m_lKeyTimes.Len();
	const int nRot = _pSrc->m_lRotTracks.Len();
	const int nMove = _pSrc->m_lMoveTracks.Len();
	// Every 16-bit position and count must hold its value, or later sequences would
	// read other sequences' data.
	if (nFrames > ANIM_MAX_POS16 || m_lKeyTimes.Len() > ANIM_MAX_POS16)
		ThrowError("Compress", "Too many key times.");
	if (nRot > ANIM_MAX_SEQ_TRACKS || nMove > ANIM_MAX_SEQ_TRACKS)
		ThrowError("Compress", "Too many tracks.");
	// The sum may reach 65536 because positions start at 0: with 65530 entries, 4 rotation and 2
	// move tracks still fit, and the last one lands at position 65535.
	if (m_liTracks.Len() + nRot + nMove > ANIM_MAX_POS16 + 1)
		ThrowError("Compress", "Too many track indices.");
	const int nDataKeys = _pSrc->m_lDataKeys.Len();
	// A sequence without data keys passes even when the table is beyond the limit, because it
	// stores no position in it.
	if (nDataKeys && (nDataKeys > ANIM_MAX_POS16 || m_lDataKeys.Len() > ANIM_MAX_POS16))
		ThrowError("Compress", "Too many data keys.");

	_pSeq->m_nKeyFrames = uint16(nFrames);
	_pSeq->m_nRotTracks = uint8(nRot);
	_pSeq->m_nMoveTracks = uint8(nMove);
	_pSeq->m_Flags = _pSrc->m_Flags;
	_pSeq->m_TimeFormat = _pSrc->m_TimeFormat;
	_pSeq->m_Name = _pSrc->m_Name;
	_pSeq->m_Comment = _pSrc->m_Comment;

	// The start position has to be taken before the insertion moves the end of the list.
	_pSeq->m_iKeyTimes = uint16(m_lKeyTimes.Len());
	m_lKeyTimes.Insertx(m_lKeyTimes.Len(), _pSrc->m_lKeyTimes.GetBasePtr(), nFrames);

	TList_Vector<uint16> liRun;
	liRun.SetLen(nFrames);
	// The start is stored only when there are tracks. For an empty kind the table length may
	// already be 65536, which would wrap to 0 in 16 bits.
	if (nRot)
		_pSeq->m_iiRotTracks = uint16(m_liTracks.Len());
	// Track t ends up at m_iiRotTracks + t, so the words must be added in source order with
	// nothing between them.
	for (int t = 0; t < nRot; t++)
	{
		bool bConstant;
		CXR_Anim_CompressedTrack Word = AnimCompressTrack(this, _pSrc->m_lRotTracks[t], nFrames, liRun,
			[this](const CXR_Anim_RotKey& _Key) {
				CXR_Anim_Quatint16 q;
				Anim_QuantizeQuat(_Key.m_Rot, q);
				// The pooling function runs once per frame, or once for a track with a single key,
				// so this counts lookups and not distinct keys.
				m_nQuatsOffered++;
				return Compress_AddQuat(q);
			},
			bConstant);
		m_nTracksOrg++;
		if (Word == ANIM_COMPTRACK_UNIT)
			m_nTracksUnit++;
		else if (bConstant)
			m_nTracksConst++;
		m_liTracks.Add(uint16(Compress_AddTrack(Word)));
	}
	if (nMove)
		_pSeq->m_iiMoveTracks = uint16(m_liTracks.Len());
	for (int t = 0; t < nMove; t++)
	{
		bool bConstant;
		CXR_Anim_CompressedTrack Word = AnimCompressTrack(this, _pSrc->m_lMoveTracks[t], nFrames, liRun,
			[this](const CXR_Anim_MoveKey& _Key) { return Compress_AddMove(_Key.m_Move); }, bConstant);
		// Move tracks count only in the total; the unit and constant figures in the log are about
		// rotation tracks.
		m_nTracksOrg++;
		m_liTracks.Add(uint16(Compress_AddTrack(Word)));
	}

	if (nDataKeys)
	{
		_pSeq->m_iDataKeys = uint16(m_lDataKeys.Len());
		_pSeq->m_nDataKeys = uint16(nDataKeys);
		for (int i = 0; i < nDataKeys; i++)
			m_lDataKeys.Add(_pSrc->m_lDataKeys[i]);
	}
}

// Works in two passes: first each source sequence is reduced to tracks, then the tracks are
// pooled. It expects a set with empty tables, since nothing here empties them. The source
// sequences keep their frames.
void CXR_Anim_Compressed::Compress(const CXR_Anim_Base& _Source)
{
	MRTC_ProfileScope Scope("CXR_Anim_Compressed::Compress", "XR_ANIM");
	m_lQuats.SetGrow(8192);
	m_lMoves.SetGrow(8192);
	m_liTracks.SetGrow(32768);
	m_liQuats.SetGrow(32768);
	m_lKeyTimes.SetGrow(8192);
	m_lTracks.SetGrow(8192);
	m_lspSequences.SetGrow(256);
	m_lDataKeys.SetGrow(1024);
	// Must exist before the first CompressSequence, because Compress_AddQuat throws without it.
	m_spQuatHash = new CXR_Anim_QuatHash;
	if (!m_spQuatHash)
		ThrowMemError("Compress");
	m_spQuatHash->Create();
	m_nQuatsOffered = m_nIndicesOffered = m_nTracksOrg = m_nTracksUnit = m_nTracksConst = 0;

	CAnimationOptimizer Optimizer;
	TList_Vector<fp32> lErrorLevels;
	// Weights by track index for rotation errors: tracks 0, 1 and 2 get 3, 2 and 1, and later
	// tracks get 1 in Optimize. An error in track 0 therefore counts three times as much.
	lErrorLevels.Add(3.0f);
	lErrorLevels.Add(2.0f);
	lErrorLevels.Add(1.0f);

	LogToSystemLog(CStr("Optimizing animation container %s...", _Source.m_ContainerName.Str()));

	// Optimisation pass: every sequence of a known kind becomes a track sequence.
	const int nSource = _Source.m_lspSequences.Len();
	TList_Vector<TPtr<CXR_Anim_SequenceTracks>> lspTracks;
	lspTracks.SetLen(nSource);
	int nCulledTotal = 0;
	bool bUnknown = false;
	for (int i = 0; i < nSource; i++)
	{
		CXR_Anim_SequenceData* pSeq = _Source.m_lspSequences[i];
		TPtr<CXR_Anim_SequenceTracks> spTracks;
		int nCulled = 0;
		if (CXR_Anim_Sequence* pKeys = dynamic_cast<CXR_Anim_Sequence*>(pSeq))
		{
			// Culling shortens the frame list of the sequence it is given, so it works on a
			// duplicate; the culled count below also needs the untouched original.
			TPtr<CXR_Anim_SequenceData> spDup = pKeys->Duplicate();
			TPtr<CXR_Anim_Sequence> spWork = static_cast<CXR_Anim_Sequence*>(spDup.Get());
			Optimizer.Setup(spWork);
			Optimizer.Optimize(lErrorLevels);
			// Removal stops at the first error above 0.2. A fraction of 1.0 switches the other
			// limit off, since 0 * N never reaches the number of frames left.
			Optimizer.Cull(0.2f, 1.0f);
			spTracks = new CXR_Anim_SequenceTracks;
			if (!spTracks)
				ThrowMemError("Compress");
			spTracks->ConvertSequence(spWork);
			nCulled = pKeys->GetNumFrames() - spWork->GetNumFrames();
		}
		else if (CXR_Anim_SequenceTracks* pTracks = dynamic_cast<CXR_Anim_SequenceTracks*>(pSeq))
			spTracks = pTracks;
		else
		{
			// The slot in lspTracks stays null, and the building pass turns it into a sequence
			// without data.
			bUnknown = true;
			continue;
		}
		LogToSystemLog(CStr("  %s:  Culled %i  Remaining %i", spTracks->m_Name.Str(), nCulled, spTracks->GetNumFrames()));
		nCulledTotal += nCulled;
		lspTracks[i] = spTracks;
	}
	LogToSystemLog("Done");

	// Building pass: one compressed sequence per source position.
	int nKeyFrames = 0;
	for (int i = 0; i < nSource; i++)
	{
		TPtr<CXR_Anim_SequenceCompressed> spSeq = new CXR_Anim_SequenceCompressed(this, i);
		if (!spSeq)
			ThrowMemError("Compress");
		// A null slot still gets its sequence object, so the sequences after it keep their source
		// index.
		if (lspTracks[i])
			CompressSequence(spSeq, lspTracks[i]);
		nKeyFrames += spSeq->m_nKeyFrames;
		m_lspSequences.Add(spSeq.Get());
	}
	if (bUnknown)
		LogToSystemLog("Animation set contained one or more unknown sequence types.");

	int DataKeyBytes = 0;
	// Text is rounded up to whole groups of four: 5 characters give 22 + 4 * 2 = 30 bytes, an
	// empty text 22. The sum is used only in the log.
	for (int i = 0; i < m_lDataKeys.Len(); i++)
		DataKeyBytes += 22 + 4 * ((m_lDataKeys[i].m_Text.Len() + 3) / 4);
	LogToSystemLog(CStr("Sequences %d, Keyframes %d, CulledKeys %d", nSource, nKeyFrames, nCulledTotal));
	LogToSystemLog(CStr("       %d/%d Quats, %d bytes", m_lQuats.Len(), m_nQuatsOffered, m_lQuats.Len() * 8));
	LogToSystemLog(CStr("       %d Moves, %d bytes", m_lMoves.Len(), m_lMoves.Len() * 12));
	LogToSystemLog(CStr("       %d iTracks, %d bytes", m_liTracks.Len(), m_liTracks.Len() * 2));
	LogToSystemLog(CStr("       %d/%d iQuats, %d bytes", m_liQuats.Len(), m_nIndicesOffered, m_liQuats.Len() * 2));
	LogToSystemLog(CStr("       %d KeyTimes, %d bytes", m_lKeyTimes.Len(), m_lKeyTimes.Len() * 4));
	LogToSystemLog(CStr("       %d Tracks, %d bytes (%d org, %d unit, %d const)", m_lTracks.Len(), m_lTracks.Len() * 4,
		m_nTracksOrg, m_nTracksUnit, m_nTracksConst));
	LogToSystemLog(CStr("       %d Sequences, %d bytes", m_lspSequences.Len(),
		m_lspSequences.Len() * ANIM_COMPSEQ_FIELD_BYTES));
	LogToSystemLog(CStr("       %d Data keys, %d bytes", m_lDataKeys.Len(), DataKeyBytes));

	// Gives back the spare room of the large growth steps, so it comes after the last Add.
	m_lQuats.OptimizeMemory();
	m_lMoves.OptimizeMemory();
	m_liTracks.OptimizeMemory();
	m_liQuats.OptimizeMemory();
	m_lKeyTimes.OptimizeMemory();
	m_lTracks.OptimizeMemory();
	m_lspSequences.OptimizeMemory();
	// The durations a reader of the written set gets, so this set evaluates the same.
	InitSequenceDurations();
}
