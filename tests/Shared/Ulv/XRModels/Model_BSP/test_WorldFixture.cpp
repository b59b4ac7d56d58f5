// The world-fixture builder: its worlds keep their own rules, its files hold the
// records it built in the loader's entry order, and entries can be left out, forged
// and added.
#include "BSPRecordTestSupport.h"
#include "MDataFile.h"
#include "WorldFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace NWorldFixture;
using NTestSupport::WrittenBytes;

namespace
{
// The names of the entries of one model directory, in file order.
std::vector<std::string> EntryNames(CDataFile& _DFile)
{
	// Walks the current directory until the name is null or empty. The position is saved and
	// restored, so a lookup after this call starts where it would have without it.
	std::vector<std::string> lNames;
	_DFile.PushPosition();
	for (const char* pName = _DFile.GetNext(); pName && pName[0]; pName = _DFile.GetNext())
		lNames.push_back(pName);
	_DFile.PopPosition();
	return lNames;
}

// Opens the world file and descends into model _iModel's directory.
void OpenModel(CDataFile& _DFile, const std::string& _Path, int _iModel)
{
	// Leaves the file inside the model's directory, where EntryNames and ReadEntry expect it.
	// GetNext runs _iModel + 1 times, so model 1 is the second BSPMODEL found. A failed ASSERT
	// returns only from this helper.
	_DFile.Open(_Path.c_str());
	ASSERT_TRUE(_DFile.GetNext("BSPMODELS"));
	ASSERT_TRUE(_DFile.GetSubDir());
	for (int i = 0; i <= _iModel; i++)
		ASSERT_TRUE(_DFile.GetNext("BSPMODEL"));
	ASSERT_TRUE(_DFile.GetSubDir());
}

// Reads entry _pName's count records with _Read (the data file stays where it was).
template <class T, class FRead>
std::vector<T> ReadEntry(CDataFile& _DFile, const char* _pName, FRead _Read, int* _pVersion = nullptr)
{
	// The entry's first user value is the record count and the second its version. Each record is
	// added empty and then filled in place by _Read.
	std::vector<T> lRecords;
	_DFile.PushPosition();
	EXPECT_TRUE(_DFile.GetNext(_pName)) << _pName;
	if (_pVersion)
		*_pVersion = _DFile.GetUserData2();
	TPtr<CCFile> spFile = _DFile.GetFile();
	const int n = _DFile.GetUserData();
	const int Start = spFile->Pos();
	for (int i = 0; i < n; i++)
	{
		lRecords.emplace_back();
		_Read(lRecords.back(), spFile.Get());
	}
	// The bytes read must match the entry's size exactly. This catches a reader that takes too few
	// or too many bytes per record, even when the values happen to look right.
	EXPECT_EQ(spFile->Pos() - Start, _DFile.GetEntrySize()) << _pName;
	_DFile.PopPosition();
	return lRecords;
}

// Records are compared through the bytes they write, so they need no comparison operator, and
// differences in memory that are never saved do not count.
template <class T, class FWrite>
std::vector<uint8> BytesOfAll(const std::vector<T>& _lRecords, FWrite _Write)
{
	return WrittenBytes([&](CCFile* _pF) {
		for (const T& R : _lRecords)
			_Write(R, _pF);
	});
}
} // namespace

TEST(WorldFixture, StandardWorldKeepsItsRules)
{
	CWorldFixture World(CWorldDesc::Standard());
	ASSERT_EQ(World.m_lModels.size(), 2u);
	for (const CBuiltModel& Model : World.m_lModels)
		EXPECT_EQ(CWorldFixture::Checks(Model), std::vector<std::string>());

	const CBuiltModel& M = World.m_lModels[0];
	ASSERT_EQ(M.m_lPortalLeaves.size(), 3u);
	EXPECT_EQ(M.PVSRowSize(), 2);
	// Three rows of two bytes, in which bit n of a row stands for room n: 0x03 has bits 0 and 1,
	// 0x07 has bits 0 to 2 and 0x06 has bits 1 and 2.
	EXPECT_EQ(M.m_lPVS.size(), 6u);
	// Room 0 sees 0 and 1, room 1 all three, room 2 itself and 1.
	EXPECT_EQ(M.m_lPVS, std::vector<uint8>({0x03, 0, 0x07, 0, 0x06, 0}));
	ASSERT_EQ(M.m_lPortals.size(), 2u);
	EXPECT_EQ(M.m_lPortals[0].m_iPortalState, 1);
	EXPECT_EQ(M.m_lPortals[0].m_iFogPortal, 0);
	EXPECT_EQ(M.m_lPortals[1].m_iPortalState, 0);
	EXPECT_EQ(M.m_lPortals[1].m_iFogPortal, 1); // the fog room's portal
	ASSERT_EQ(M.m_lFogPortals.size(), 2u);
	EXPECT_EQ(M.m_lFogPortals[1].m_nVertices, 4);
	EXPECT_EQ(M.m_lPortalLeaves[2].m_ContainsMedium & XW_MEDIUM_FOG, uint32(XW_MEDIUM_FOG));
	EXPECT_EQ(M.m_lPortalLeaves[0].m_iLightVolume, 1);
	// The fog room is lower and narrower: room 1's wall towards it keeps five rectangles
	// around the opening.
	EXPECT_EQ(M.m_lNodes[size_t(M.m_liRoomNode[1])].m_nFaces, 5 + 4);
	// Six sides less the one that the portal opens leave five faces. Room 1 has portals on two
	// sides: the one to room 0 leaves no face, and the other leaves the five pieces added to its
	// four whole sides.
	EXPECT_EQ(M.m_lNodes[size_t(M.m_liRoomNode[0])].m_nFaces, 5);
	EXPECT_EQ(M.m_lNodes[size_t(M.m_liRoomNode[2])].m_nFaces, 5);

	// The leaf of a point in each room, and solid outside.
	EXPECT_EQ(M.LeafAt(CVec3Dfp32(10, 10, 10)), M.m_liRoomNode[0]);
	EXPECT_EQ(M.LeafAt(CVec3Dfp32(600, 100, 50)), M.m_liRoomNode[2]);
	// The point has the same x and z as the one before but y = 10, which is beside the narrower
	// fog room and therefore solid.
	EXPECT_EQ(M.m_lNodes[size_t(M.LeafAt(CVec3Dfp32(600, 10, 50)))].m_iMedium, 0);
	EXPECT_EQ(M.m_lNodes[size_t(M.LeafAt(CVec3Dfp32(-1, 10, 10)))].m_iMedium, 0);
}

TEST(WorldFixture, ChecksFindBrokenWorlds)
{
	const CWorldFixture World(CWorldDesc::Standard());
	// Each case breaks one rule. Setting bit 2 in room 0's row lets it see room 2, whose row 0x06
	// does not see it back. Byte 2 is room 1's row, and 0x07 without bit 1 is 0x05, so room 1 no
	// longer sees itself. A seventh byte no longer fits three rows of two.
	const struct
	{
		const char* m_pWhat;
		std::function<void(CBuiltModel&)> m_Break;
	} lCases[] = {
		{"parent link", [](CBuiltModel& _M) { _M.m_lNodes[2].m_iNodeParent = 3; }},
		{"split plane", [](CBuiltModel& _M) { _M.m_lPlanes[_M.m_lNodes[1].m_iPlane].d += 40; }},
		{"portal vertex", [](CBuiltModel& _M) { _M.m_lVertices[_M.m_liVertices[size_t(_M.m_lPortals[0].m_iiVertices)]].x += 1; }},
		{"portal sides", [](CBuiltModel& _M) { std::swap(_M.m_lPortals[0].m_iNodeFront, _M.m_lPortals[0].m_iNodeBack); }},
		{"portal list", [](CBuiltModel& _M) { _M.m_liPortals[0] = 1; }},
		{"PVS symmetry", [](CBuiltModel& _M) { _M.m_lPVS[0] |= 4; }},
		{"PVS self", [](CBuiltModel& _M) { _M.m_lPVS[2] &= ~2; }},
		{"PVS row", [](CBuiltModel& _M) { _M.m_lPVS.push_back(0); }},
	};
	for (const auto& Case : lCases)
	{
		// Breaks a fresh copy, so damage from one case cannot make the next one pass.
		CBuiltModel Broken = World.m_lModels[0];
		Case.m_Break(Broken);
		// Only that something is reported is checked, not which rule; a single change may break
		// several.
		EXPECT_FALSE(CWorldFixture::Checks(Broken).empty()) << Case.m_pWhat;
	}
}

TEST(WorldFixture, GridOfRooms)
{
	// Nine rooms in a 3 x 3 grid of different heights, and one on the middle one that
	// also touches the four higher side rooms: PVS rows of 3 bytes, portals on every
	// shared face.
	CWorldDesc Desc;
	// Rooms with an odd x + y are 96 high and the others 64. The middle room is 64 high, so the
	// tenth room stands on it from 64 to 160 and touches its four neighbours between 64 and 96.
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++)
			Desc.AddRoom(CVec3Dfp32(128.0f * x, 128.0f * y, 0), CVec3Dfp32(128.0f * (x + 1), 128.0f * (y + 1), 64.0f + 32 * ((x + y) % 2)));
	Desc.AddRoom(CVec3Dfp32(128, 128, 64), CVec3Dfp32(256, 256, 160));
	CWorldFixture World(Desc);
	const CBuiltModel& M = World.m_lModels[0];
	EXPECT_EQ(CWorldFixture::Checks(M), std::vector<std::string>());
	EXPECT_EQ(M.PVSRowSize(), 3);
	EXPECT_EQ(M.m_lPVS.size(), 30u);
	// A 3 x 3 grid has 2 x 3 + 3 x 2 = 12 shared walls. The upper room adds one portal to the room
	// below and four to the sides.
	EXPECT_EQ(M.m_lPortals.size(), 12u + 5);

	CWorldDesc Bad;
	Bad.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10));
	Bad.AddRoom(CVec3Dfp32(5, 5, 5), CVec3Dfp32(20, 20, 20));
	// The two boxes overlap between 5 and 10 on each axis and must be refused; so must a
	// description without rooms.
	EXPECT_THROW(CWorldFixture{Bad}, std::runtime_error);
	EXPECT_THROW(CWorldFixture{CWorldDesc()}, std::runtime_error);
}

TEST(WorldFixture, FileHoldsTheBuiltRecords)
{
	NTestSupport::CTempFolder Folder;
	const std::string Path = Folder / "world.xw";
	CWorldFixture World(CWorldDesc::Standard());
	World.Write(Path);
	const CBuiltModel& M = World.m_lModels[0];

	CDataFile DFile;
	OpenModel(DFile, Path, 0);
	EXPECT_EQ(EntryNames(DFile),
		std::vector<std::string>({"VERSION", "PLANES", "VERTICES", "VERTEXINDICES", "FACES", "FACEINDICES", "BSPNODES", "MAPPINGS",
			"SURFACES", "MEDIUMS", "SPLINEBRUSHES", "PORTALLEAVES2", "PORTALS", "PORTALINDICES", "PVS", "FOGPORTALS", "FOGPORTALFACES",
			"LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTMAPCLUSTERS2", "LIGHTVOLUMEINFO", "LIGHTVOLUMES", "LIGHTOCTTREE"}));
	// Moves the file on to VERSION. ReadEntry restores the position after each read, so the later
	// lookups all start from here.
	ASSERT_TRUE(DFile.GetNext("VERSION"));
	EXPECT_EQ(DFile.GetUserData(), 0x0122);

	int Version = -1;
	auto Faces = ReadEntry<CBSP_CoreFace>(DFile, "FACES", [](CBSP_CoreFace& _F, CCFile* _pF) { _F.Read(_pF, XW_FACE_VERSION); }, &Version);
	EXPECT_EQ(Version, XW_FACE_VERSION);
	auto Write = [](const auto& _R, CCFile* _pF) { _R.Write(_pF); };
	EXPECT_EQ(BytesOfAll(Faces, Write), BytesOfAll(M.m_lFaces, Write));
	auto Nodes = ReadEntry<CBSP_Node>(DFile, "BSPNODES", [](CBSP_Node& _N, CCFile* _pF) { _N.Read(_pF, XW_NODE_VERSION); }, &Version);
	EXPECT_EQ(Version, XW_NODE_VERSION);
	EXPECT_EQ(BytesOfAll(Nodes, Write), BytesOfAll(M.m_lNodes, Write));
	auto Leaves = ReadEntry<CBSP_PortalLeaf>(DFile, "PORTALLEAVES2", [](CBSP_PortalLeaf& _L, CCFile* _pF) { _L.Read(_pF, true); });
	EXPECT_EQ(BytesOfAll(Leaves, Write), BytesOfAll(M.m_lPortalLeaves, Write));
	auto Portals = ReadEntry<CBSP_Portal>(DFile, "PORTALS", [](CBSP_Portal& _P, CCFile* _pF) { _P.Read(_pF); });
	EXPECT_EQ(BytesOfAll(Portals, Write), BytesOfAll(M.m_lPortals, Write));
	auto PVS = ReadEntry<uint8>(DFile, "PVS", [](uint8& _b, CCFile* _pF) { _pF->Read(_b); }, &Version);
	EXPECT_EQ(PVS, M.m_lPVS);
	// The PVS entry carries its own version number, read through the same variable as the face and
	// node versions before it.
	EXPECT_EQ(Version, 0x0200);
	auto Infos = ReadEntry<CBSP_LightMapInfo>(DFile, "LIGHTMAPINFO2", [](CBSP_LightMapInfo& _I, CCFile* _pF) { _I.Read(_pF, 2); });
	EXPECT_EQ(BytesOfAll(Infos, Write), BytesOfAll(M.m_lLightMapInfo, Write));
	auto Volumes = ReadEntry<CBSP_LightVolumeInfo>(DFile, "LIGHTVOLUMEINFO", [](CBSP_LightVolumeInfo& _V, CCFile* _pF) { _V.Read(_pF); });
	EXPECT_EQ(BytesOfAll(Volumes, Write), BytesOfAll(M.m_lLightVolumeInfo, Write));
	auto Points = ReadEntry<CXR_LightGridPoint>(DFile, "LIGHTVOLUMES", [](CXR_LightGridPoint& _P, CCFile* _pF) { _P.Read(_pF, 0x100); });
	ASSERT_EQ(Points.size(), 16u);

	// The light maps: two in one block, both in the one cluster.
	DFile.PushPosition();
	// This entry is one container that reads itself, not a list of counted records, so it does not
	// go through ReadEntry.
	ASSERT_TRUE(DFile.GetNext("LIGHTMAPS2"));
	TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
	spLMC->Read(DFile.GetFile().Get());
	DFile.PopPosition();
	ASSERT_EQ(spLMC->GetNumLightMaps(), 2);
	// The second map starts at byte 64 of 128, so each of the two maps takes half of the shared
	// block.
	EXPECT_EQ(spLMC->m_lLMDesc[1].m_Offset, 64u);
	EXPECT_EQ(spLMC->m_lData.Len(), 128);
	auto Clusters = ReadEntry<TPtr<CXW_LMCluster>>(DFile, "LIGHTMAPCLUSTERS2", [](TPtr<CXW_LMCluster>& _spC, CCFile* _pF) {
		_spC = new CXW_LMCluster;
		_spC->Read(_pF);
	});
	ASSERT_EQ(Clusters.size(), 1u);
	EXPECT_EQ(Clusters[0]->m_lElements.Len(), 2);
	EXPECT_EQ(M.m_lFaces[0].m_Flags & XW_FACE_LIGHTMAP, XW_FACE_LIGHTMAP);

	// The light volume of room 0 lights its lowest corner with sample 0 of its grid.
	CBSP_LightVolumeInfo& Volume = Volumes[1];
	// The volume gets the whole point array, of which its own samples are only a part. Points must
	// stay alive and unchanged until the evaluation below is done.
	Volume.SetPoints(Points.data(), int(Points.size()));
	CVec3Dfp32 Dir, Color;
	Volume.Light_EvalVertex(nullptr, M.m_lRoomBoxes[0].m_Min, Dir, Color);
	// Entry 1 is the volume that room 0's leaf names. Its first sample is point 8 of the 16, so an
	// evaluation that ignored the volume's start would read the wrong sample. Colours are scaled
	// by 128 and directions by 127.
	EXPECT_FLOAT_EQ(Color.k[0], fp32(Points[8].m_Color.GetR()) / 128);
	EXPECT_FLOAT_EQ(Dir.k[1], fp32(Points[8].m_Dir[1]) / 127);

	// The octree reads back and spans the rooms.
	TPtr<CBSP_LightOcttree> spTree = CBSP_LightOcttree::FindAndRead(&DFile);
	ASSERT_TRUE(spTree != nullptr);
	EXPECT_EQ(spTree->m_RootSize, 1024);
	EXPECT_EQ(spTree->m_lNodes.Len(), 17);
	// No value is expected here: the call shows that the tree read from the file can be evaluated
	// at a point in the fog room.
	spTree->Light_EvalVertex(nullptr, CVec3Dfp32(600, 100, 50), Dir, Color);
	DFile.Close();

	// The sub-model: a box of six faces without portals or light data.
	CDataFile Sub;
	OpenModel(Sub, Path, 1);
	EXPECT_EQ(EntryNames(Sub), std::vector<std::string>({"VERSION", "PLANES", "VERTICES", "VERTEXINDICES", "FACES", "FACEINDICES",
								   "BSPNODES", "MAPPINGS", "SURFACES", "MEDIUMS"}));
	EXPECT_EQ(World.m_lModels[1].m_lFaces.size(), 6u);
	Sub.Close();
}

TEST(WorldFixture, EntriesLeftOutForgedAndAdded)
{
	NTestSupport::CTempFolder Folder;
	const std::string Path = Folder / "forged.xw";
	CWorldFixture World(CWorldDesc::TwoRooms());
	CEntry Old;
	Old.m_Name = "PORTALLEAVES";
	// The record count, one leaf for each of the two rooms; ReadEntry later uses it to know how
	// many to read.
	Old.m_UserData = 2;
	for (const CBSP_PortalLeaf& Leaf : World.m_lModels[0].m_lPortalLeaves)
	{
		std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Leaf.Write(_pF); });
		// The older form is the written record without its first six bytes, so each leaf is cut
		// before it is appended.
		Old.m_Data.insert(Old.m_Data.end(), Bytes.begin() + 6, Bytes.end()); // the 60-byte form
	}
	// The changes are set up on the fixture and must come before Write. They show that an entry
	// can be dropped, given another version or count, or placed in front of a named one.
	World.Omit("PVS")
		.Forge("FACES", [](CEntry& _E) { _E.m_UserData2 = 0x0100; })
		.Forge("VERSION", [](CEntry& _E) { _E.m_UserData = 0x0123; })
		.Insert(Old, "PORTALS");
	World.Write(Path);

	CDataFile DFile;
	OpenModel(DFile, Path, 0);
	const std::vector<std::string> lNames = EntryNames(DFile);
	EXPECT_EQ(std::count(lNames.begin(), lNames.end(), "PVS"), 0);
	EXPECT_EQ(std::find(lNames.begin(), lNames.end(), "PORTALLEAVES") + 1, std::find(lNames.begin(), lNames.end(), "PORTALS"));
	// Lookups go forward from the current position, so VERSION, FACES and PORTALLEAVES are asked
	// for in file order.
	ASSERT_TRUE(DFile.GetNext("VERSION"));
	EXPECT_EQ(DFile.GetUserData(), 0x0123);
	ASSERT_TRUE(DFile.GetNext("FACES"));
	EXPECT_EQ(DFile.GetUserData2(), 0x0100);
	auto Leaves = ReadEntry<CBSP_PortalLeaf>(DFile, "PORTALLEAVES", [](CBSP_PortalLeaf& _L, CCFile* _pF) { _L.Read(_pF, false); });
	ASSERT_EQ(Leaves.size(), 2u);
	// Room 1 starts at x = 256. Reading this from the second record shows that the cut records
	// line up, since a wrong length would shift everything after the first.
	EXPECT_EQ(Leaves[1].m_BoundBox.m_Min.x, 256.0f);
	DFile.Close();

	// A world without portals, light data or sub-model has none of their entries.
	CWorldDesc One;
	One.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(64, 64, 64));
	CWorldFixture Single(One);
	EXPECT_EQ(CWorldFixture::Checks(Single.m_lModels[0]), std::vector<std::string>());
	std::vector<std::string> lSingle;
	// Lists the entries straight from the fixture, without writing a file.
	for (const CEntry& E : Single.Entries(0))
		lSingle.push_back(E.m_Name);
	// PORTALLEAVES2 is still there without any portal, while PORTALS, PVS and the light entries
	// are gone.
	EXPECT_EQ(lSingle, std::vector<std::string>({"VERSION", "PLANES", "VERTICES", "VERTEXINDICES", "FACES", "FACEINDICES", "BSPNODES",
						   "MAPPINGS", "SURFACES", "MEDIUMS", "PORTALLEAVES2"}));
}
