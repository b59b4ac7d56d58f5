// The engine-path optimiser: compiled worlds keep the keyframe paths of their movers
// ("engine paths") as resources inside the world's "RESOURCE" data-file entry. When a
// world is copied with engine-path optimisation on, every path is read, keys closer in
// time than a level-of-detail value are dropped, and the path is written back in the
// packed key format, where every key but the first and the last of a sequence takes
// 16 bytes instead of 32. The run-time path playback reads the same format with the
// same decoders, so the byte and bit layout below is fixed.
//
// "RESOURCE" entry (32-bit little-endian): version 1000, count, count offsets (from
// the start of the entry), then per resource a 32-bit length n and n bytes. A resource
// whose data starts with the tag 0x50415448 is an engine path.
//
// Engine path (32-bit little-endian words): optional tag, format word (low 16 bits:
// 1000 unpacked, 1001 packed; bit 0x10000: key flags follow each sequence), number of
// sequences, then per sequence the key count k, the keys and, with the flag bit, k
// flag bytes padded with zeros to a multiple of 4.
//
// Full key (32 bytes): time, translation x y z, quaternion x y z w (w not negative).
// Packed key (16 bytes): time in ticks of 0.05 s as big-endian uint16; an 80-bit
// stream of x and y (top 27 bits of their float patterns) and z (top 26 bits); a
// 32-bit stream of (qx + 1) x 1024, (qy + 1) x 1024 in 11 bits and (qz + 1) x 512 in
// 10 bits. Streams fill from bit 0 of their first byte, each value's low bit first.
//
// The readers are safe on untrusted data: every count, offset and length is checked
// against the bytes given, and a fault raises "Corrupt engine-path data".
#ifndef ZDK_ENGINEPATH_H
#define ZDK_ENGINEPATH_H

#include "MRTC_Types.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "WObj_PosHistory.h" // the format words, the tag and the key coding

class CDataFile;

enum
{
	RESOURCE_DATA_VERSION = 1000,
};

// ---------------------------------------------------------------------------------
// CEnginePathKeys: the compile-side working form of one engine path. Per sequence
// three parallel lists kept sorted by time: times (seconds), transforms (rows 0-2 the
// rotation, row 3 the translation) and one flag byte per key.
// ---------------------------------------------------------------------------------
class CEnginePathKeys
{
public:
	class CSequence
	{
	public:
		TList_Vector<fp32> m_lTimes;
		TList_Vector<CMat4Dfp32> m_lTransforms;
		TList_Vector<uint8> m_lFlags;

		int GetNumKeys() const { return m_lTimes.Len(); }
	};

	TList_Vector<CSequence> m_lSequences;

	CEnginePathKeys() {}
	CEnginePathKeys(const CEnginePathKeys&) = delete;
	CEnginePathKeys& operator=(const CEnginePathKeys&) = delete;

	// Reads engine-path bytes (_pData holds _Size bytes; may be null when _Size is 0)
	// into this object, which should be empty. Returns the version found; only 1000
	// and 1001 are read, any other version is returned at once with nothing read.
	// Safe on untrusted data: counts and lengths beyond the bytes given raise
	// "Corrupt engine-path data".
	int Read(const uint8* _pData, int _Size);

	// Sets the number of sequences (>= 0); new sequences are empty.
	void SetNumSequences(int _nSequences);
	int GetNumSequences() const { return m_lSequences.Len(); }
	// The sequence _iSeq (0 to GetNumSequences() - 1, range-checked).
	const CSequence& GetSequence(int _iSeq) const { return m_lSequences[_iSeq]; }

	// Adds a key to sequence _iSeq (range-checked). The translation is snapped to whole
	// numbers within 0.001; a key at a time already present replaces that key's
	// transform (its flag stays); otherwise the key is inserted in time order.
	void AddKey(int _iSeq, const CMat4Dfp32& _Transform, fp32 _Time, uint8 _Flag);

	// Drops, in every sequence, each key that lies closer than _Lod (+ 0.0001) in time
	// both to the next key and to the last kept key before it; the first and last key
	// of a sequence always stay.
	void ReduceKeys(fp32 _Lod);

	// Replaces _lDest with the engine-path bytes, packed (version 1001) or not (1000).
	// A packed path holding a key time that does not fit the 16-bit tick count is
	// written unpacked instead. Returns false, leaving _lDest empty, when there is
	// nothing to write: no sequences, or one sequence with fewer than two keys.
	bool Write(TList_Vector<uint8>& _lDest, bool _bPacked) const;
};

// ---------------------------------------------------------------------------------
// The "RESOURCE" entry
// ---------------------------------------------------------------------------------

// Optimises the bytes of a "RESOURCE" entry (_pEntry holds _Size bytes, may be null
// when 0) into _lDest: every engine path is key-reduced with _LodValue and written
// packed, other resources are copied. Returns false (leaving _lDest empty) when the
// entry's version is not 1000. _pnPaths, _pOldBytes and _pNewBytes (each may be null)
// receive the number of paths and their total lengths before and after.
// Raises "Corrupt engine-path data" for an entry or path that does not fit its bytes,
// "Unknown version of engine-path data (%i)" and "Error while saving engine-path data".
bool OptimizeResourceData(const uint8* _pEntry, int _Size, fp32 _LodValue, TList_Vector<uint8>& _lDest,
	int* _pnPaths = nullptr, int* _pOldBytes = nullptr, int* _pNewBytes = nullptr);

// The copying step's optimiser: optimises the "RESOURCE" entry _lEntry as above, logs
// "Optimized %d engine-paths from %d to %d bytes." when the size changed, and writes
// the entry "RESOURCE" (user words 0, 0) to _DestFile, which is being created. Returns
// false, writing nothing, when the entry's version is not 1000 (the caller copies it
// unchanged). On an exception nothing has been written.
bool ProcessResources(CDataFile& _DestFile, const TList_Vector<uint8>& _lEntry, fp32 _LodValue);

#endif
