// The optimisers that build a cluster's primitive stream: 16-bit words, each primitive
// a header (low byte 1 = triangle list, 3 = triangle strip; high byte the primitive's
// length in words, header included), a count (triangles of a list, indices of a
// strip) and the indices; the word 0x0100 ends a stream.
//
// CPrimitiveOptimizerPS2 is the console's own stripifier, run on a cluster's triangles
// without changing its vertices. CPrimitiveOptimizerNv drives the converter's triangle
// stripper (TriStrip.h) in two passes: pass 0 orders the triangles for a 24-entry
// vertex cache and renumbers the vertices in order of first use, pass 1 cuts strips.
#ifndef XMDCONV_PRIMITIVES_H
#define XMDCONV_PRIMITIVES_H

#include "MDA_Vector.h"
#include "Mrtc.h"
#include "TriStrip.h"

#include <vector>

enum
{
	PRIM_TYPE_LIST = 1,
	PRIM_TYPE_STRIP = 3,
	PRIM_END = 0x0100,
	PRIM_MAXSTRIPINDICES = 253, // 255 words less the header and the count
	PRIM_MAXLISTINDICES = 252,  // 84 triangles
	PS2_VERTEX_TRIANGLES = 32,  // triangle slots of one vertex
	PS2_STRIP_SPLIT = 200,      // a strip that passes this many indices is ended
	PS2_STRIP_BUFFER = 204,
};

class CPrimitiveOptimizerNv : public CReferenceCount
{
public:
	TList_Vector<uint16> m_liInput;  // three indices per triangle
	TList_Vector<uint16> m_liOutput; // pass 0: reordered triangles; pass 1: the stream
	TList_Vector<int32> m_liRemap;   // pass 0: new index of every old vertex, -1 unused

	CPrimitiveOptimizerNv();

	// Pass 0 (lists and renumbering) or 1 (strips) over the input for _nV vertices. An
	// input index not below _nV raises CCException. Strips longer than one primitive
	// holds are written as several that overlap by two indices and keep the winding.
	void Pass(int _Pass, int _nV);

	// Appends the stream words of strip and list groups: lists in chunks of at most
	// 252 indices, strips of more than 253 as overlapping strips. Another group type
	// raises "A primitive that isn't a strip was returned".
	static void WriteGroups(const std::vector<CTriStripGroup>& _lGroups, TList_Vector<uint16>& _liStream);
};

class CPOPS2_Triangle
{
public:
	int32 m_iV[3];
	int32 m_iNeighbour[3]; // triangles sharing an edge, -1 for none
	int32 m_bUsed;
};

class CPOPS2_Vertex
{
public:
	int32 m_iTriangles[PS2_VERTEX_TRIANGLES]; // -1 for an empty slot, filled from the front
	int32 m_bUsed;
};

class CPrimitiveOptimizerPS2 : public CReferenceCount
{
public:
	int m_StripLen;
	uint16 m_liStrip[PS2_STRIP_BUFFER];
	TList_Vector<CPOPS2_Triangle> m_lTriangles;
	TList_Vector<CPOPS2_Vertex> m_lVertices;
	TList_Vector<uint16> m_liOutput;

	CPrimitiveOptimizerPS2();

	// Appends triangle (A, B, C) without neighbours.
	void AddTriangle(int _A, int _B, int _C);
	// Adjacency, strips and the end word into m_liOutput. A negative index raises
	// CCException.
	void Optimize();

	// Steps of Optimize, exposed for the tests.
	void BuildAdjacency();
	int NextTriangle(int _iTri) const;
	int Cost(int _iTri, int _iAfter) const;
	void AddToStrip(int _iNext, int _iCurrent);
	int ThirdVertex(int _iTri) const;

private:
	void EmitStrip();
	void StripAppend(int _iV);
	bool Contains(int _iTri, int _iV) const;
};

#endif
