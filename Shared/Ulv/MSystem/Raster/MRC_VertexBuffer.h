// CRC_VertexBuffer, the render context's description of one batch of geometry
// (per-vertex arrays, a constant colour and a primitive list), and the 16-bit
// primitive stream with its iterator CRCPrimStreamIterator.
//
// Primitive stream: a sequence of entries of 16-bit words. An entry's first word holds
// the entry type in bits 0-3 (bits 4-7 are not part of the type) and the entry's
// length in words, header included, in bits 8-15. Types:
//   0      end of the current stream level
//   1      triangle list: count n, then 3n indices
//   2      quad list: count n, then 4n indices
//   3, 4   triangle strip, triangle fan: count n, then n indices
//   5, 6   further index runs: count n, then n indices
//   7      nested stream: words 1 and 2 hold the index (low word first) of a stream
//          in the sub-stream table held with the buffer, word 3 the number of its
//          words the entry walks; the walk descends into it and goes on after the
//          entry when it is exhausted. At most two levels nest below the top stream.
//   8-15   not valid
// A stream stored in a file has no sub-stream table: a nesting entry in it is invalid.
#ifndef MRC_VERTEXBUFFER_H
#define MRC_VERTEXBUFFER_H

#include "MMath.h"

// CRC_VertexBuffer::m_PrimType.
enum
{
	CRC_PRIMTYPE_NONE = 0,
	CRC_PRIMTYPE_TRIANGLELIST = 1,  // 3 indices per triangle, count in triangles
	CRC_PRIMTYPE_PRIMSTREAM = -1,   // a primitive stream, count in words
	CRC_PRIMTYPE_WIRELIST = -2,     // 2 indices per line, count in indices
	CRC_PRIMTYPE_VERTEXBUFFER = -3, // no primitives: a stored vertex buffer is drawn
};

// Entry types of a primitive stream.
enum
{
	CRC_RIP_END = 0,
	CRC_RIP_TRIANGLES = 1,
	CRC_RIP_QUADS = 2,
	CRC_RIP_TRISTRIP = 3,
	CRC_RIP_TRIFAN = 4,
	CRC_RIP_INDEXRUN5 = 5,
	CRC_RIP_INDEXRUN6 = 6,
	CRC_RIP_NESTED = 7,

	CRC_RIP_TYPEMASK = 0x0F,
};

// One stream that the nesting entries of another stream name by its index. The
// memory is not owned and must outlive every walk.
class CRC_PrimSubStream
{
public:
	const uint16* m_piPrim;
	uint32 m_nPrim; // words
};

class CRC_VertexBuffer
{
public:
	uint16 m_nV;       // entries in each per-vertex array
	uint16 m_nMWComp;  // matrix weights per vertex
	CVec3Dfp32* m_pV;
	fp32* m_pTV[4];    // texture coordinates per unit; null = none
	uint8 m_nTVComp[4]; // floats per vertex in each unit's array
	CVec3Dfp32* m_pN;
	CPixel32* m_pCol;
	CPixel32* m_pSpec;
	fp32* m_pFog;
	uint32* m_pMI;     // one word of palette indices per vertex
	fp32* m_pMW;       // m_nMWComp weights per vertex
	CPixel32 m_Color;  // used when there is no colour array
	uint16* m_piPrim;
	uint16 m_nPrim;    // unit depends on the primitive type
	int16 m_PrimType;  // CRC_PRIMTYPE_*
	// The streams nesting entries of m_piPrim name; null when it has none.
	const CRC_PrimSubStream* m_pPrimSubStreams;
	uint32 m_nPrimSubStreams;

	CRC_VertexBuffer() { Clear(); }
	// Every field zero or null, then the colour 0xFFFFFFFF (primitive type 0).
	void Clear();
};

// Walks the real entries (types 1-6) of a primitive stream, descending through
// nesting entries. Every entry is checked before use: its length covers the header,
// the count and the indices the count needs, and lies within its level; a nesting
// entry names a sub-stream of the table and walks no more words than it has. A fault
// raises CCException "Invalid primitive stream."; a third level of nesting raises
// "Nesting too deep.". An entry whose length byte is 0 ends the walk. Nothing outside
// the stream and its sub-streams is read, so the iterator is safe on untrusted data.
class CRCPrimStreamIterator
{
public:
	enum
	{
		MAXLEVELS = 3,
	};

	// _piPrim holds _nPrim words (it may be null when _nPrim is 0). _pSubStreams holds
	// _nSubStreams streams (null when there are none). Positions on the first real
	// entry; IsValid is false when there is none.
	CRCPrimStreamIterator(const uint16* _piPrim, int _nPrim, const CRC_PrimSubStream* _pSubStreams = nullptr,
		int _nSubStreams = 0);
	// The primitives of a buffer walked as a stream, with the buffer's sub-stream table.
	explicit CRCPrimStreamIterator(const CRC_VertexBuffer& _VB);

	// True while the walk stands on a real entry.
	bool IsValid() const { return m_pCurrent != nullptr; }
	// The type (1-6) of the current entry; 0 when the walk has ended.
	int GetCurrentType() const { return m_pCurrent ? (*m_pCurrent & CRC_RIP_TYPEMASK) : 0; }
	// The current entry's count word, followed by the indices the count needs; null
	// when the walk has ended.
	const uint16* GetCurrentPointer() const { return m_pCurrent ? m_pCurrent + 1 : nullptr; }
	// The next real entry; false (and IsValid false) at the end of the stream.
	bool Next();
	// Descends through the nesting entries at the current position.
	void FindNextRealEntry();

	// Indices of the triangles an entry of type 1 (list), 3 (strip) or 4 (fan) with
	// _Count in its count word makes (strips and fans of fewer than 3 give none); -1
	// for the other types.
	static int GetTriangleIndexCount(int _Type, int _Count);
	// Calls _f(i0, i1, i2) for each triangle of such an entry in order: list triangles
	// as they stand, strip triangle i (from 2) as (v[i-2], v[i-1], v[i]) for even i and
	// (v[i], v[i-1], v[i-2]) for odd i, fan triangles (v[0], v[i-1], v[i]).
	template <class F>
	static void ForEachTriangle(int _Type, int _Count, const uint16* _piV, F _f)
	{
		if (_Type == CRC_RIP_TRIANGLES)
		{
			for (int t = 0; t < _Count; t++)
				_f(_piV[3 * t], _piV[3 * t + 1], _piV[3 * t + 2]);
			return;
		}
		for (int i = 2; i < _Count; i++)
		{
			if (_Type == CRC_RIP_TRIFAN)
				_f(_piV[0], _piV[i - 1], _piV[i]);
			else if (i & 1)
				_f(_piV[i], _piV[i - 1], _piV[i - 2]);
			else
				_f(_piV[i - 2], _piV[i - 1], _piV[i]);
		}
	}

	// Checks a stream read from a file: walks it from start to end without a sub-stream
	// table and raises "Invalid primitive stream." at the first bad entry or nesting
	// entry.
	static void CheckStoredStream(const uint16* _piPrim, int _nPrim);

private:
	const uint16* m_lpPos[MAXLEVELS];
	const uint16* m_lpEnd[MAXLEVELS];
	int m_iLevel;
	const uint16* m_pCurrent;
	const CRC_PrimSubStream* m_pSubStreams;
	int m_nSubStreams;

	void Init(const uint16* _piPrim, int _nPrim, const CRC_PrimSubStream* _pSubStreams, int _nSubStreams);
	// Stands on the next real entry from the current position, returning to upper
	// levels as they end; false at the end of the walk.
	bool Settle();
	[[noreturn]] static void ThrowInvalid();
};

#endif
