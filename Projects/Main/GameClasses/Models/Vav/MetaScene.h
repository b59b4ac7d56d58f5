// The metaball mesh: a set of balls (one per live particle, added by the metaball
// renderer each frame) turned into the triangles of the surface where their summed
// field crosses the iso level 1.0. The field lives on a fixed 64 x 64 x 64 grid, one
// unit apart, point (i, j, k) at field position (i - 32, j - 32, k); the surface is
// found by marching cubes that start below each ball and follow the surface from cell
// to cell, so only cells connected to a ball's column are examined. Field values,
// gradients and edge vertices are computed once per polygonisation and shared between
// cells through frame stamps.
//
// Capacities: 200 balls (more are dropped), 15000 vertices and 15000 triangles (the
// walk stops there); each limit warns once per scene. The scene is one allocation
// made at construction; a polygonisation allocates nothing.
#ifndef VAV_METASCENE_H
#define VAV_METASCENE_H

#include "VavMesh.h"

namespace vav
{

constexpr int VAV_META_GRID = 64;
constexpr int VAV_META_MAXBALLS = 200;
constexpr uint32 VAV_META_MAXVERTICES = 15000;
constexpr uint32 VAV_META_MAXTRIANGLES = 15000;

// The neighbour mask of a cube index: which neighbouring cells the surface continues
// into (0x01 +k, 0x02 +j, 0x04 +i, 0x08 -i, 0x10 -j) and 0x20 when corners 0 and 1
// differ (the walk goes on down the column).
uint8 MetaNeighbourMask(int _CubeIndex);

class CMetaScene : public CVavMesh
{
public:
	class CPoint
	{
	public:
		fp32 m_Value;
		fp32 m_Gradient[3];
		uint16 m_EdgeStamp[3];  // of the edges along +x, +y, +z from this point
		uint16 m_ValueStamp;
		uint16 m_GradientStamp;
		uint16 m_CellStamp;     // the cell whose lowest corner this is was polygonised
		uint16 m_EdgeVertex[3]; // the vertex indices of those edges
		uint16 m_Spare;
	};

	class CBall
	{
	public:
		fp32 m_Dir[3];      // segment: end - start
		fp32 m_InvLenSqr;   // segment: 1 / |end - start|^2
		fp32 m_Start[3];
		fp32 m_End[3];
		uint8 m_Kind;       // 0 point, 1 segment
		uint8 m_Sign;       // 1 adds to the field, other values subtract
		fp32 m_StrengthStart, m_StrengthEnd;
		fp32 m_RadiusStart, m_RadiusEnd;
	};

	CPoint* m_pGrid;           // owned, 64^3 points
	int32 m_CubeIndex;         // the configuration of the cell last examined
	uint16 m_FrameStamp;
	fp32 m_Radius, m_Power;    // shown by the print format; not used by the field
	fp32 m_IsoLevel;
	CBall* m_pBalls;           // owned, VAV_META_MAXBALLS
	uint16 m_nBalls;
	bool m_bWarnedBalls, m_bWarnedFull;
	bool m_bFull;              // the last polygonisation reached a capacity
	int32* m_pWork;            // owned: the walk's work list, four words a cell
	uint32 m_nCellsExamined;   // cells whose cube index the last polygonisation computed
	// The balls that can reach each block of 8 x 8 x 8 grid points, in ball order, so a
	// field value sums only those (the others add exactly nothing).
	uint8* m_pBlockBalls;      // owned, VAV_META_MAXBALLS per block
	uint16* m_pBlockCount;     // owned, one per block

	CMetaScene();
	~CMetaScene() override;

	// Appends a point ball: strength squared, radius as given. Beyond the capacity the
	// ball is dropped (warned once).
	void addBall(fp32 _Radius, fp32 _Strength, const CVec3Dfp32& _Pos, uint8 _Sign);
	void addSegmentBall(fp32 _Radius0, fp32 _Radius1, fp32 _Strength0, fp32 _Strength1, const CVec3Dfp32& _Start,
		const CVec3Dfp32& _End, uint8 _Sign);
	void clearBalls() { m_nBalls = 0; }

	// Every vertex normal normalised, texture ((nx + 1) / 2, (ny + 1) / 2).
	void finish() override;
	// Nothing: the balls change each frame, not the parameters.
	void generate() override {}
	// Polygonises the field of the balls; with no ball the previous surface stays.
	void animate(fp32 _TimeStep) override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	// Radius and power.
	void setParams(const CStr& _Text) override;

	// The field at grid point (a, b, c): 0 outside 1..63 on any axis.
	fp32 value(int _a, int _b, int _c);
	// The configuration of cell (i, j, k) (bit n: corner n below the iso level); 0 for a
	// cell outside 1..62 or already polygonised this frame.
	int32 cubeIndex(int _i, int _j, int _k);

private:
	CPoint& point(int _i, int _j, int _k) { return m_pGrid[(_i << 12) + (_j << 6) + _k]; }
	const fp32* gradient(int _i, int _j, int _k);
	// The vertex of edge _e of cell (i, j, k), made once per frame.
	uint16 edgeVertex(int _i, int _j, int _k, int _e);
	// False when the cell could not be polygonised because the arrays are full.
	bool polygonise(int _i, int _j, int _k, int32 _CubeIndex);
	void walk(int _i, int _j, int _k, int32 _CubeIndex);
	void advanceStamp();
	void binBalls();
};

} // namespace vav

#endif
