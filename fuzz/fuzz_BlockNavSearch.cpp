// Runs grid searches on a navigation grid made from the input and checks the fast search
// against the plain one. The input gives a 64 x 64 x 64 cell scene (an 8 x 8 height map,
// wall runs, a no-entry and a slippery patch), then searches: start and goal cells (on
// the ground or anywhere, inside the grid or out), body sizes, the near-goal flag, the
// tolerance and the node budget of each slice. Every search runs in three instances
// that must give the same node table: the visited cells as bits, in the hash alone, and
// in a derived class's own set (which also takes the general expansion of a node rather
// than the one of the standard body). Their results, partial or whole, are post-processed
// and must agree too. Between searches the service answers cell and world queries for
// positions taken from the input as raw float bits (NaN, infinities and huge values
// among them): a position maps to a cell of the grid or to (-1, -1, -1).
//
// Input: scene bytes, then search records (seeds: an open floor, and terraces with
// walls and both patches).
#include "Shared/Ulv/Classes/GameWorld/BlockNavTestWorld.h"

#include <cstring>
#include <vector>

namespace
{
using namespace NBlockNavWorld;

constexpr int kDim = 64;
constexpr size_t kSceneBytes = 50; // height map, walls and patches

// The input read byte by byte; zeros once it is used up.
class CReader
{
public:
	const uint8* m_p;
	size_t m_n;
	uint8 Byte()
	{
		if (!m_n)
			return 0;
		m_n--;
		return *m_p++;
	}
	fp32 Float()
	{
		uint32 w = 0;
		for (int i = 0; i < 4; i++)
			w = (w << 8) | Byte();
		fp32 f;
		std::memcpy(&f, &w, 4);
		return f;
	}
};

// Raw cell values (0 solid, 1 free, 9 free and no entry, 4 slippery solid) with the
// traversable bit of the standard body added, as the world compiler derives it.
std::vector<uint8> MakeScene(CReader& _In)
{
	uint8 lHeight[8][8];
	for (int i = 0; i < 64; i += 2)
	{
		const uint8 b = _In.Byte();
		lHeight[i / 8][i % 8] = uint8(1 + (b & 15) % 12);
		lHeight[(i + 1) / 8][(i + 1) % 8] = uint8(1 + (b >> 4) % 12);
	}
	std::vector<uint8> lRaw(size_t(kDim) * kDim * kDim);
	auto At = [&](int _x, int _y, int _z) -> uint8& { return lRaw[(size_t(_z) * kDim + _y) * kDim + _x]; };
	for (int z = 0; z < kDim; z++)
		for (int y = 0; y < kDim; y++)
			for (int x = 0; x < kDim; x++)
				At(x, y, z) = (z < lHeight[y / 8][x / 8]) ? 0 : 1;
	// Eight wall runs two cells thick and up to twenty high.
	for (int w = 0; w < 8; w++)
	{
		const uint8 b = _In.Byte(), l = _In.Byte();
		if (!(b & 0x80))
			continue;
		const int x0 = (b & 7) * 8, y0 = ((b >> 3) & 7) * 8, Len = 8 + (l & 31), Top = 4 + ((l >> 5) & 7) * 2;
		const bool bAlongX = (b & 0x40) != 0;
		for (int i = 0; i < Len; i++)
			for (int t = 0; t < 2; t++)
			{
				const int x = bAlongX ? x0 + i : x0 + t, y = bAlongX ? y0 + t : y0 + i;
				if (x < kDim && y < kDim)
					for (int z = 0; z < Top; z++)
						At(x, y, z) = 0;
			}
	}
	// A no-entry patch of free cells and a slippery patch of solid ones.
	const uint8 NoEntry = _In.Byte(), Slippery = _In.Byte();
	for (int y = 0; y < 8; y++)
		for (int x = 0; x < 8; x++)
			for (int z = 0; z < kDim; z++)
			{
				uint8& v1 = At((NoEntry & 7) * 8 + x, ((NoEntry >> 3) & 7) * 8 + y, z);
				if (v1 == 1 && (NoEntry & 0x40))
					v1 = 9;
				uint8& v2 = At((Slippery & 7) * 8 + x, ((Slippery >> 3) & 7) * 8 + y, z);
				if (v2 == 0 && (Slippery & 0x40))
					v2 = 4;
			}
	// The standard body (3 x 3 cells, 4 high) fits where its whole block is free and
	// enterable, the grid's border cells repeated outward: a column run of four such
	// cells, then the 3 x 3 of runs.
	auto Index = [](int _x, int _y, int _z) { return (size_t(_z) * kDim + _y) * kDim + _x; };
	std::vector<uint8> lRun(lRaw.size());
	for (int z = 0; z < kDim; z++)
		for (int y = 0; y < kDim; y++)
			for (int x = 0; x < kDim; x++)
			{
				bool bRun = true;
				for (int k = 0; k < 4 && bRun; k++)
					bRun = (lRaw[Index(x, y, std::min(z + k, kDim - 1))] & 9) == 1;
				lRun[Index(x, y, z)] = uint8(bRun);
			}
	std::vector<uint8> lCells(lRaw.size());
	for (int z = 0; z < kDim; z++)
		for (int y = 0; y < kDim; y++)
			for (int x = 0; x < kDim; x++)
			{
				const uint8 v = lRaw[Index(x, y, z)];
				bool bFits = (v & 9) == 1;
				for (int j = -1; j <= 1 && bFits; j++)
					for (int i = -1; i <= 1 && bFits; i++)
						bFits = lRun[Index(std::clamp(x + i, 0, kDim - 1), std::clamp(y + j, 0, kDim - 1), z)] != 0;
				lCells[Index(x, y, z)] = uint8(bFits ? (v | 2) : v);
			}
	return lCells;
}

// A search's end code, counts and node table.
std::vector<int> NodeTable(int _Code, const CWBN_SearchInstance& _S)
{
	std::vector<int> l {_Code, _S.m_nExpanded, _S.m_nNodes, _S.m_Status};
	for (int n = 0; n < _S.m_nNodes; n++)
	{
		const CWBN_SearchNode& N = _S.m_lNodes[n];
		for (int v : {int(N.m_Cell.x), int(N.m_Cell.y), int(N.m_Cell.z), int(N.m_Flags & 0xFFFFF), int(N.m_Cost),
				 int(N.m_Estimate), N.m_pParent ? int(N.m_pParent->m_iNode) : -1})
			l.push_back(v);
	}
	return l;
}

std::vector<fp32> ResultTable(bool _bWhole, CWBN_SearchResult& _R)
{
	std::vector<fp32> l {fp32(_bWhole), fp32(_R.GetNumNodes()), fp32(_R.GetCost()), fp32(_R.GetFirstSpecial())};
	for (int i = 0; i < _R.GetNumNodes(); i++)
	{
		const CWBN_SearchResultNode& N = _R.GetNode(i);
		l.push_back(fp32(N.m_Flags));
		for (int k = 0; k < 3; k++)
			l.push_back(N.m_Pos.k[k]);
	}
	return l;
}

// A cell of the scene: on the ground below (x, y) when the record asks for it, else the
// record's own coordinates, which may lie outside the grid.
TVector3Int16 Cell(CReader& _In, CWorld_BlockNav_Impl& _Nav)
{
	const uint8 bx = _In.Byte(), by = _In.Byte(), bz = _In.Byte();
	if (bz & 0x80)
		return TVector3Int16(int16(int8(bx)), int16(int8(by)), int16(int8(bz << 1) >> 1));
	const int16 x = int16(bx % kDim), y = int16(by % kDim);
	for (int16 z = 1; z < kDim - 4; z++)
		if (_Nav.IsOnGroundImpl(TVector3Int16(x, y, z), 1) && _Nav.IsTraversableImpl(TVector3Int16(x, y, z), 1, 4, 0, 0, 0))
			return TVector3Int16(x, y, z);
	return TVector3Int16(x, y, int16(bz & 63));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < kSceneBytes || _Size > 4096)
		return 0;
	CReader In {_pData, _Size};
	// Building a grid costs more than the searches on it, and the inputs that follow one
	// another often share their scene: the compiled grid of the last scene is kept, and
	// each input searches a fresh grid over its arrays, with a cache of its own.
	static std::vector<uint8> s_LastScene;
	static TPtr<CXR_BlockNav_Grid> s_spLastGrid;
	const std::vector<uint8> Scene(_pData, _pData + kSceneBytes);
	if (!s_spLastGrid || Scene != s_LastScene)
	{
		const std::vector<uint8> lCells = MakeScene(In);
		TPtr<CXR_BlockNav_Grid> spNew = new CXR_BlockNav_Grid;
		BuildGrid(*spNew, Layout(TVector3Int32(1, 1, 1)),
			[&](int _x, int _y, int _z) { return int(lCells[(size_t(_z) * kDim + _y) * kDim + _x]); });
		s_spLastGrid = spNew;
		s_LastScene = Scene;
	}
	else
	{
		In.m_p += kSceneBytes;
		In.m_n -= kSceneBytes;
	}
	TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
	TakeGridArrays(*spGrid, *s_spLastGrid, *s_spLastGrid);
	spGrid->Create(64);
	TPtr<CWorld_BlockNav_Impl> spNav = new CWorld_BlockNav_Impl;
	spNav->Create(nullptr, spGrid, 2);

	constexpr int kMaxNodes = 600;
	TPtr<CWBN_SearchInstance> spBits = new CWBN_SearchInstance;
	spBits->Create(spGrid, spNav, 64, kMaxNodes);
	const int64 MaxCells = CWBN_SearchInstance::ms_VisitBitsMaxCells;
	CWBN_SearchInstance::ms_VisitBitsMaxCells = 0;
	TPtr<CWBN_SearchInstance> spHash = new CWBN_SearchInstance;
	spHash->Create(spGrid, spNav, 64, kMaxNodes);
	CWBN_SearchInstance::ms_VisitBitsMaxCells = MaxCells;
	TPtr<CWBN_SearchInstance> spSet = new CSetVisitedSearch;
	spSet->Create(spGrid, spNav, 64, kMaxNodes);

	for (int iSearch = 0; iSearch < 3 && In.m_n >= 8; iSearch++)
	{
		// Queries for arbitrary positions and cells.
		CVec3Dfp32 Pos;
		for (int k = 0; k < 3; k++)
			Pos.k[k] = In.Float(); // in order: arguments of one call are read in any order
		TVector3Int16 GridPos;
		spNav->GetGridPos(GridPos, Pos);
		const bool bNowhere = GridPos.x == -1 && GridPos.y == -1 && GridPos.z == -1;
		if (!bNowhere && !(unsigned(GridPos.x) < unsigned(kDim) && unsigned(GridPos.y) < unsigned(kDim) &&
							 unsigned(GridPos.z) < unsigned(kDim)))
			__builtin_trap();
		CVec3Dfp32 Back;
		spNav->GetWorldPos(Back, GridPos);
		CVec3Dfp32 Last;
		(void)spNav->GroundTraversable(Pos, Back, 24, 32, 1, 4, &Last);
		int nGround = 0;
		(void)spNav->IsOnGroundImpl_2(GridPos, 1, &nGround);
		(void)spNav->WidthToCellRadius(In.Float());
		(void)spNav->HeightToCells(In.Float());

		const TVector3Int16 a = Cell(In, *spNav), b = Cell(In, *spNav);
		const uint8 Body = In.Byte(), Run = In.Byte();
		static const int16 s_lWidths[] = {24, 26, 40, 8, 16, 24, 24, 56};
		static const int16 s_lHeights[] = {32, 32, 24, 48, 8, 64, 32, 40};
		CWBN_SearchParams P;
		P.m_SrcPos = CVec3Dfp32(fp32(a.x) * 8.0f + 4.0f, fp32(a.y) * 8.0f + 4.0f, fp32(a.z) * 8.0f + 4.0f);
		P.m_DstPos = CVec3Dfp32(fp32(b.x) * 8.0f + 4.0f, fp32(b.y) * 8.0f + 4.0f, fp32(b.z) * 8.0f + 4.0f);
		P.m_WidthX = s_lWidths[Body & 7];
		P.m_WidthY = s_lWidths[(Body >> 3) & 7];
		P.m_Height = s_lHeights[(Body >> 6) | ((Run & 1) << 2)];
		P.m_StandHeight = (Run & 2) ? int16(P.m_Height + 16) : P.m_Height;
		P.m_bSearchNearDst = uint8((Run >> 2) & 1);
		const int Tolerance = (Run >> 3) & 3;
		const int Slice = 2 + (Run >> 5) * 9;

		std::vector<int> lTables[3];
		std::vector<fp32> lResults[3];
		int k = 0;
		for (CWBN_SearchInstance* pS : {spBits.Get(), spHash.Get(), spSet.Get()})
		{
			pS->Search_Create(&P);
			int Code = WBN_SEARCH_INPROGRESS;
			for (int n = 0; n < 4000 && Code == WBN_SEARCH_INPROGRESS; n++)
			{
				int Budget = Slice;
				Code = pS->Search_Execute(&Budget, 0, Tolerance);
			}
			lTables[k] = NodeTable(Code, *pS);
			TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
			const bool bWhole = pS->GetResult(spResult, true);
			lResults[k] = ResultTable(bWhole, *spResult);
			for (int i = 0; i < spResult->GetNumNodes(); i++)
			{
				(void)spResult->IsAtNode(i, P.m_DstPos.k[0], P.m_DstPos.k[1], P.m_DstPos.k[2]);
				(void)spResult->IsAtNode2D(i, P.m_SrcPos.k[0], P.m_SrcPos.k[1], P.m_SrcPos.k[2]);
			}
			k++;
		}
		if (lTables[0] != lTables[1] || lTables[0] != lTables[2])
			__builtin_trap();
		// Equal node tables give equal paths, to the bit.
		for (int j = 1; j < 3; j++)
			if (lResults[j].size() != lResults[0].size() ||
				std::memcmp(lResults[j].data(), lResults[0].data(), lResults[0].size() * sizeof(fp32)) != 0)
				__builtin_trap();
	}
	return 0;
}
