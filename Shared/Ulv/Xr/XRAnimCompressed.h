// Key reduction and compressed animation sets.
//
// CAnimationOptimizer removes key frames from a keyframe sequence greedily: the frame
// whose removal changes the interpolated curve least goes first, and Cull deletes
// frames in that order up to an error or fraction limit.
//
// CXR_Anim_Compressed holds all sequences of a set in pooled tables: 16-bit
// quaternions, movements, per-track key-index runs, track words, key times and data
// keys. Each CXR_Anim_SequenceCompressed is a small record of positions into them.
// Compress builds a set from a plain set; ReadMultiFormat reads the
// "COMPRESSEDANIMATIONSET2" entry. The reader checks every position and index against
// its table, so evaluating a set that was read never leaves its tables.
#ifndef XRANIMCOMPRESSED_H
#define XRANIMCOMPRESSED_H

#include "MDA_Hash.h"
#include "XRAnim.h"

class CDataFile;

// ---------------------------------------------------------------------------------
// CAnimationOptimizer: greedy key-frame removal by Hermite error.
// ---------------------------------------------------------------------------------
class CAnimationOptimizer
{
public:
	TPtr<CXR_Anim_Sequence> m_spSequence;
	TList_Vector<TPtr<CXR_Anim_Keyframe>>* m_plFrames; // the sequence's frame list
	TList_Vector<TPtr<CXR_Anim_Keyframe>> m_lspOrgFrames;
	int32 m_nRotKeys;
	int32 m_nMoveKeys;
	int32 m_nTracks;
	int32 m_nFrames;
	TList_Vector<fp32> m_lFrameTimes;
	TList_Vector<fp32> m_lFrameDurations;
	TList_Vector<int32> m_liRemoveOrder;
	TList_Vector<TPtr<CXR_Anim_Keyframe>> m_lspRemoved;
	TList_Vector<fp32> m_lTrackWeights;
	TList_Vector<bool> m_lbDone;
	TList_Vector<fp32> m_lRemoveError;

	CAnimationOptimizer();

	// Takes the sequence (initialised: absolute frame times) and captures its frames.
	// Fewer than 7 frames: logs and keeps the lists empty.
	void Setup(TPtr<CXR_Anim_Sequence> _spSeq);
	// Orders removals; track i's rotation error is weighted by _ErrorLevels[i] (1.0
	// past the list). Answers the number ordered, 0 with fewer than 7 frames free of
	// event data, -1 for a sequence of fewer than 7 frames. The first and last three
	// frames and frames whose data key has a parameter are never ordered.
	int Optimize(const TList_Vector<fp32>& _ErrorLevels);
	// Deletes frames in the order found until a frame's error passes _MaxError (no
	// limit when _MaxError <= 0) or (1 - _MaxFraction) of the frames would remain;
	// answers the error recorded for the last frame deleted (0 when none).
	fp32 Cull(fp32 _MaxError, fp32 _MaxFraction);

	// The largest deviation of a key from the curve that would replace it when frame
	// _iFrame goes (1000000.0 when a neighbour frame is missing).
	fp32 GetRemovalError(int _iFrame);
	// The cubic Hermite segment from _q1 to _q2 at _s over frame lengths _d0, _d1, _d2,
	// each quaternion taken in its neighbour's hemisphere, normalised.
	static CQuatfp32 SplineQuat(const CQuatfp32& _q0, const CQuatfp32& _q1, const CQuatfp32& _q2,
		const CQuatfp32& _q3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2);
	static CVec3Dfp32 SplineMove(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2,
		const CVec3Dfp32& _p3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2);
};

// ---------------------------------------------------------------------------------
// Compressed set records
// ---------------------------------------------------------------------------------
// Track word: bit 31 constant (a run of one entry), bit 30 unit (no keys: identity
// or zero), bits 0-29 the run's position in the quaternion-index table.
typedef uint32 CXR_Anim_CompressedTrack;
enum : uint32
{
	ANIM_COMPTRACK_CONSTANT = 0x80000000,
	ANIM_COMPTRACK_UNIT = 0x40000000,
	ANIM_COMPTRACK_POSMASK = 0x3FFFFFFF,
};

// Quantisation of the compressed tables: component x 32767 rounded half to even (NaN
// as 0, ends clamped), restored x 3.0518509e-05.
void Anim_QuantizeQuat(const CQuatfp32& _Q, CXR_Anim_Quatint16& _Dest);
void Anim_RestoreQuat(const CXR_Anim_Quatint16& _Q, CQuatfp32& _Dest);
// True when every component of _a and _b differs by at most _Tolerance.
bool Anim_QuatNear(const CXR_Anim_Quatint16& _a, const CXR_Anim_Quatint16& _b, int _Tolerance);

class CQuatHashElem
{
};

// Near-equal quaternion lookup: 4096 buckets by the top bits of each component;
// element i stands for the set's pooled quaternion i.
class CXR_Anim_QuatHash : public THash<int32, CQuatHashElem>
{
public:
	enum
	{
		QUATHASH_BUCKETS = 4096,
		QUATHASH_ELEMENTS = 65536,
	};
	void Create() { THash<int32, CQuatHashElem>::Create(QUATHASH_ELEMENTS, QUATHASH_BUCKETS, false); }
	static int GetBucket(const CXR_Anim_Quatint16& _Q);
	int GetNext(int _ID) const { return GetIDInfo(_ID).m_iNext; }
};

class CXR_Anim_Compressed;

// One sequence of a compressed set: positions and counts into its container's tables.
// It evaluates only through the container, which must outlive it.
class CXR_Anim_SequenceCompressed : public CXR_Anim_SequenceData
{
public:
	uint16 m_iiRotTracks;
	uint16 m_iiMoveTracks;
	uint8 m_nRotTracks;
	uint8 m_nMoveTracks;
	uint16 m_iKeyTimes;
	uint16 m_nKeyFrames;
	uint16 m_iDataKeys;
	uint16 m_nDataKeys;
	uint16 m_iSequence;                 // not stored
	CXR_Anim_Compressed* m_pContainer; // not stored, not owned

	CXR_Anim_SequenceCompressed(CXR_Anim_Compressed* _pContainer, int _iSequence);

	int GetNumFrames() const override { return m_nKeyFrames; }
	fp32 GetFrameTime(int) override { return 0.0f; }
	int16 GetFirstKeyParam() override { return int16(m_Flags); }
	void SetFirstKeyParam(int16 _Param) override { m_Flags = uint16(_Param); }
	// "Illegal call.": a compressed sequence has no key frames.
	CXR_Anim_Keyframe* GetFrame(int _iFrame) override;
	CXR_Anim_Keyframe* GetFrameData(int _iFrame) override;
	// One empty data key shared by all compressed sequences.
	CXR_Anim_DataKey* GetDataKey(int _iFrame) override;
	// Key time i of the sequence (range error outside the container's table).
	fp32 GetDataKeyTime(int _iFrame) override;
	CXR_Anim_RotKey* GetRotKeys(int) override { return nullptr; }
	CXR_Anim_RotKey* GetRotKeysData(int) override { return nullptr; }
	CXR_Anim_MoveKey* GetMoveKeys(int) override { return nullptr; }
	CXR_Anim_MoveKey* GetMoveKeysData(int) override { return nullptr; }
	void EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot) override;
	void EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove) override;
	void Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove) override;
	void EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot) override;
	void GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot) override;
	const CXR_Anim_DataKey* GetEvents(fp32& _Time, fp32 _EndTime, int _Mask) override;

	// The header (ReadData) and the compressed fields, version 0x0100 ("Unsupported
	// sequence version %.4x" under "Read"); the integer is not used.
	virtual void Read(CCFile* _pFile, int _Flags);
	virtual void Write(CCFile* _pFile, int _Flags) const;

protected:
	int GetNumRotTracks() override { return m_nRotTracks; }
	int GetNumMoveTracks() override { return m_nMoveTracks; }
};

typedef TPtr<CXR_Anim_SequenceCompressed> spCXR_Anim_SequenceCompressed;

// ---------------------------------------------------------------------------------
// CXR_Anim_Compressed: the compressed animation set.
// ---------------------------------------------------------------------------------
class CXR_Anim_Compressed : public CXR_Anim_Base
{
	MRTC_DECLARE;

public:
	TList_Vector<CXR_Anim_Quatint16> m_lQuats;
	TList_Vector<CVec3Dfp32> m_lMoves;
	TList_Vector<uint16> m_liTracks;
	TList_Vector<uint16> m_liQuats;
	TList_Vector<fp32> m_lKeyTimes;
	TList_Vector<CXR_Anim_CompressedTrack> m_lTracks;
	TList_Vector<CXR_Anim_DataKey> m_lDataKeys;
	TPtr<CXR_Anim_QuatHash> m_spQuatHash;

	CXR_Anim_Compressed();

	TPtr<CXR_Anim_SequenceData> GetSequence(int _iSeq) override;
	// Reads "COMPRESSEDANIMATIONSET2" at the current level and answers 1. Every table
	// count is checked against its entry and every position against its table before
	// anything of this set changes; a fault raises a CCException naming the file.
	int ReadMultiFormat(CDataFile* _pDFile, int _Flags) override;
	int Read(const char* _pFileName, int _Flags) override;
	// Durations from the key times: the last key time, 0.05 with fewer than two.
	virtual void InitSequenceDurations();

	// Builds this (empty) set from a plain set: keyframe sequences are reduced
	// (CAnimationOptimizer) and turned into track sequences, track sequences taken as
	// they are, other kinds give empty sequences. Logs its statistics. Raises "Too
	// many ..." when a table or a 16-bit position would overflow.
	void Compress(const CXR_Anim_Base& _Source);
	void Write(CDataFile* _pDFile, int _Flags);
	// Written beside the target and renamed over it, so a failed write leaves the file
	// that was there.
	void WriteFile(const char* _pFileName, int _Flags);

	// Pooling steps of Compress.
	int Compress_AddQuat(const CXR_Anim_Quatint16& _Q);
	int Compress_AddMove(const CVec3Dfp32& _Move);
	int Compress_AddTrack(CXR_Anim_CompressedTrack _Track);
	int Compress_AddIndexRun(const uint16* _piIndices, int _n);

	// Evaluation of one of this set's sequences: tracks beyond the sequence's become
	// identity and zero; an infinite or NaN time only writes a console line.
	void Eval(CXR_Anim_SequenceCompressed* _pSeq, fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove,
		int _nMove);
	// "WTF is this used for?".
	void EvalRot(CXR_Anim_SequenceCompressed* _pSeq, fp32 _Time, CQuatfp32* _pRot, int _nRot);
	void EvalMove(CXR_Anim_SequenceCompressed* _pSeq, fp32 _Time, CVec3Dfp32* _pMove, int _nMove);
	void GetTotalDelta(CXR_Anim_SequenceCompressed* _pSeq, CVec3Dfp32& _Move, CQuatfp32& _Rot);
	const CXR_Anim_DataKey* GetEvents(CXR_Anim_SequenceCompressed* _pSeq, fp32& _Time, fp32 _EndTime, int _Mask);

protected:
	void CheckTables(const CStr& _FileName) const;
	void CompressSequence(CXR_Anim_SequenceCompressed* _pSeq, const CXR_Anim_SequenceTracks* _pSrc);
	// Statistics of the last Compress.
	int m_nQuatsOffered;
	int m_nIndicesOffered;
	int m_nTracksOrg;
	int m_nTracksUnit;
	int m_nTracksConst;
};

typedef TPtr<CXR_Anim_Compressed> spCXR_Anim_Compressed;

#endif
