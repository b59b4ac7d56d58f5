// Nodes, faces, portal leaves, portals and entity key blocks of compiled worlds: golden
// bytes of every layout, the version errors, write-then-read and truncations.
#include "BSPRecordTestSupport.h"
#include "TraceBuffer.h"
#include "WBSPDef.h"

#include <gtest/gtest.h>

using namespace NBSPRecordTest;
using NTestSupport::RaisedOf;
using NTestSupport::WrittenBytes;

namespace
{
// A node record of 16 bytes whose bytes 8-11 are 02 00 01 00.
CBytes NodeBytes(uint16 _iPlane)
{
	// The four single bytes tell two readings apart: as one little-endian 32-bit word they give
	// 0x00010002 = 65538, as two 16-bit words 2 and 1.
	return CBytes().U16(_iPlane).U16(3).U16(4).U16(5).U8(2).U8(0).U8(1).U8(0).U16(0x0103).U16(7);
}
} // namespace

// The plane index decides what a record is: 0 makes it a leaf, 9 a splitting node. The same words
// then land in different fields, so 3 and 4 are the face count and medium of the leaf but the
// front and back children of the node.
TEST(BSPNode, BytesEightToElevenFollowThePlane)
{
	CBSP_Node Leaf;
	// Comparing the returned count with the record size catches a reader that takes too few or too
	// many bytes even when the fields come out right.
	EXPECT_EQ(ReadFrom(NodeBytes(0).m_Bytes, [&](CCFile* _pF) { Leaf.Read(_pF, XW_NODE_VERSION); }), 16);
	EXPECT_TRUE(Leaf.IsLeaf());
	EXPECT_EQ(Leaf.m_iiFaces, 65538u);
	EXPECT_EQ(Leaf.m_nFaces, 3);
	EXPECT_EQ(Leaf.m_iMedium, 4);
	EXPECT_EQ(Leaf.m_iNodeParent, 5);
	EXPECT_EQ(Leaf.m_Flags, 0x0103);
	EXPECT_EQ(Leaf.m_iPortalLeaf, 7);

	CBSP_Node Split;
	ReadFrom(NodeBytes(9).m_Bytes, [&](CCFile* _pF) { Split.Read(_pF, XW_NODE_VERSION); });
	EXPECT_TRUE(Split.IsNode());
	// Bytes 8-9 are the front bound node and bytes 10-11 the back one; the leaf took all four as
	// its first face index.
	EXPECT_EQ(Split.m_iBoundNodeFront, 2);
	EXPECT_EQ(Split.m_iBoundNodeBack, 1);
	EXPECT_EQ(Split.m_iNodeFront, 3);
	EXPECT_EQ(Split.m_iNodeBack, 4);

	// Both write back the bytes they were read from.
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Leaf.Write(_pF); }), NodeBytes(0).m_Bytes);
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Split.Write(_pF); }), NodeBytes(9).m_Bytes);
}

TEST(BSPNode, LegacyRecordsAreTwentyBytes)
{
	// Two legacy records back to back: the trailing words are dropped and the second
	// record starts right after them.
	CBytes In = NodeBytes(9);
	// If these words were left unread, the next record would begin with them and B's plane would
	// be 0xdead instead of 0.
	In.U16(0xdead).U16(0xbeef);
	In.Raw(NodeBytes(0).m_Bytes).U16(1).U16(2);
	CBSP_Node A, B;
	EXPECT_EQ(ReadFrom(In.m_Bytes, [&](CCFile* _pF) {
		A.Read(_pF, XW_NODE_VERSION_LEGACY);
		B.Read(_pF, XW_NODE_VERSION_LEGACY);
	}),
		40);
	EXPECT_EQ(A.m_iPlane, 9);
	EXPECT_EQ(B.m_iPlane, 0);
	EXPECT_EQ(B.m_iiFaces, 65538u);
	EXPECT_EQ(B.m_iPortalLeaf, 7);
}

// Position and count share one 32-bit word, 24 bits for the position and 8 for the count. The
// largest values, 16777215 and 255, set every bit of it, hence the leading 0xffffffff in the
// golden bytes.
TEST(BSPFace, CurrentLayoutKeepsTheLargestValues)
{
	CBSP_CoreFace Face;
	Face.m_iiVertices = 16777215;
	Face.m_nVertices = 255;
	Face.m_iMapping = 1;
	Face.m_iSurface = 2;
	Face.m_Flags = XW_FACE_VISIBLE | XW_FACE_LIGHTMAP;
	Face.m_iPlane = 3;
	Face.m_iiLightNormals = 4;
	Face.m_iMedium = 5;
	Face.m_iLightInfo = 6;
	Face.m_nLightInfo = 7;
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Face.Write(_pF); });
	// One 32-bit word and eight 16-bit ones make 20 bytes; 0x104 is the two face flags combined.
	const CBytes Golden = CBytes().U32(0xffffffff).U16(1).U16(2).U16(0x104).U16(3).U16(4).U16(5).U16(6).U16(7);
	EXPECT_EQ(Bytes, Golden.m_Bytes);

	CBSP_CoreFace Back;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { Back.Read(_pF, XW_FACE_VERSION); }), 20);
	EXPECT_EQ(Back.m_iiVertices, 16777215u);
	EXPECT_EQ(Back.m_nVertices, 255u);
	// Writing the read face again also covers the fields that are not compared one by one: a value
	// lost in Read would change these bytes.
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Back.Write(_pF); }), Bytes);
}

// The legacy fields are wider than the ones they are read into. 16777221 is 2^24 + 5 and 300 is
// 256 + 44, so both overflow: the read traces an assert for each, goes on, and keeps the low bits,
// 5 and 44.
TEST(BSPFace, LegacyLayouts)
{
	// Version 0: full 32-bit position and 16-bit count, a dropped word before the light
	// infos. Version 0x0200 leads it with one dropped word.
	const CBytes Legacy = CBytes().U32(16777221).U16(300).U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).U16(0x7777).U16(8).U16(9);
	const struct
	{
		int m_Version;
		std::vector<uint8> m_Bytes;
	} lCases[] = {
		{XW_FACE_VERSION_LEGACY, Legacy.m_Bytes},
		{XW_FACE_VERSION_LEGACY2, CBytes().U32(0x12345678).Raw(Legacy.m_Bytes).m_Bytes},
	};
	for (const auto& Case : lCases)
	{
		// Made anew for each case and before its read, because the text is compared as a whole and
		// must hold the two messages of this read alone.
		NTestSupport::CTraceBuffer Trace;
		CBSP_CoreFace Face;
		EXPECT_EQ(ReadFrom(Case.m_Bytes, [&](CCFile* _pF) { Face.Read(_pF, Case.m_Version); }), int(Case.m_Bytes.size()));
		EXPECT_EQ(std::string(Trace.Text()), "MRTC Assert: m_iiVertices is 24 bit..\nMRTC Assert: m_nVertices is 8 bit..\n");
		EXPECT_EQ(Face.m_iiVertices, 5u);
		EXPECT_EQ(Face.m_nVertices, 300u & 255);
		EXPECT_EQ(Face.m_iMapping, 1);
		EXPECT_EQ(Face.m_iSurface, 2);
		EXPECT_EQ(Face.m_Flags, 3);
		EXPECT_EQ(Face.m_iPlane, 4);
		EXPECT_EQ(Face.m_iiLightNormals, 5);
		EXPECT_EQ(Face.m_iMedium, 6);
		// 8 is the word after the dropped 0x7777; a reader that did not skip that word would store
		// 0x7777 here.
		EXPECT_EQ(Face.m_iLightInfo, 8);
		EXPECT_EQ(Face.m_nLightInfo, 9);
	}
	EXPECT_EQ(Legacy.m_Bytes.size(), 24u);
}

TEST(BSPPortalLeaf, LayoutsOfBothVersions)
{
	CBSP_PortalLeaf Leaf;
	Leaf.m_LeafWord = 0x80000001;
	Leaf.m_nPortals = 3;
	Leaf.m_iiPortals = 4;
	Leaf.m_BoundBox = CBox3Dfp32(CVec3Dfp32(-1, -2, -3), CVec3Dfp32(1, 2, 3));
	Leaf.m_ContainsMedium = 0x21;
	Leaf.m_iMedium = -1;
	Leaf.m_iPVS = 12;
	Leaf.m_LeafWord2 = 0xabcdef01;
	Leaf.m_lLeafHalves[0] = 0x1111;
	Leaf.m_lLeafHalves[1] = 0x2222;
	for (int i = 0; i < 8; i++)
		Leaf.m_lLeafBytes[i] = uint8(0xa0 + i);
	Leaf.m_iLightVolume = 9;
	Leaf.m_LastHalf = 0x3333;

	// The 60 bytes that all three accepted layouts share. Version 0x0200 puts three 16-bit words
	// before them (66 bytes), version 0x0100 its version word (62), and the bare form nothing
	// (60).
	CBytes Body;
	Body.U32(0x80000001).U16(3).U16(4).F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3).U32(0x21).U32(0xffffffff).U32(12);
	Body.U32(0xabcdef01).U16(0x1111).U16(0x2222);
	for (int i = 0; i < 8; i++)
		Body.U8(0xa0 + i);
	ASSERT_EQ(Body.m_Bytes.size(), 60u);
	// The light volume and the last half sit between the version word and the body, not at the end
	// of the record.
	const CBytes Golden = CBytes().U16(0x0200).U16(9).U16(0x3333).Raw(Body.m_Bytes);
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Leaf.Write(_pF); });
	EXPECT_EQ(Bytes, Golden.m_Bytes);
	EXPECT_EQ(Bytes.size(), 66u);

	CBSP_PortalLeaf Back;
	// The flag says whether a version word leads the record; with false the body is read from the
	// first byte.
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { Back.Read(_pF, true); }), 66);
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Back.Write(_pF); }), Bytes);

	// Version 0x0100 with and without its version word: the light volume stays.
	CBSP_PortalLeaf Old;
	// Neither value occurs in the bytes read below, so finding them unchanged shows that an old
	// record leaves these two fields to the caller.
	Old.m_iLightVolume = 77;
	Old.m_LastHalf = 78;
	EXPECT_EQ(ReadFrom(CBytes().U16(0x0100).Raw(Body.m_Bytes).m_Bytes, [&](CCFile* _pF) { Old.Read(_pF, true); }), 62);
	EXPECT_EQ(Old.m_iLightVolume, 77);
	EXPECT_EQ(Old.m_LastHalf, 78);
	EXPECT_EQ(Old.m_iPVS, 12);
	CBSP_PortalLeaf Bare;
	Bare.m_iLightVolume = 55;
	EXPECT_EQ(ReadFrom(Body.m_Bytes, [&](CCFile* _pF) { Bare.Read(_pF, false); }), 60);
	EXPECT_EQ(Bare.m_iLightVolume, 55);
	EXPECT_EQ(Bare.m_LeafWord, 0x80000001u);
	EXPECT_EQ(Bare.m_BoundBox.m_Max.z, 3.0f);
	// The last byte of the body, 0xa0 + 7; together with the first word above it shows that the
	// bare read is aligned from end to end.
	EXPECT_EQ(Bare.m_lLeafBytes[7], 0xa7);

	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CBSP_PortalLeaf().Read(_pF, true); }, "portal leaf");
	ExpectEveryTruncationRaises(Body.m_Bytes, [](CCFile* _pF) { CBSP_PortalLeaf().Read(_pF, false); }, "old portal leaf");
}

// The position is 100000, too large for 16 bits, so it needs its full 32-bit field. The two
// carried fields hold distinct patterns and must come through reading and writing unchanged. The
// sizes add up to 4 + 2 * 1 + 6 * 2 = 18.
TEST(BSPPortal, EighteenBytes)
{
	CBSP_Portal Portal;
	Portal.m_iiVertices = 100000;
	Portal.m_nVertices = 4;
	Portal.m_Carried8 = 0xcc;
	Portal.m_iPortalState = 2;
	Portal.m_iPlane = 3;
	Portal.m_iNodeFront = 4;
	Portal.m_iNodeBack = 5;
	Portal.m_Carried16 = 0xbeef;
	Portal.m_iFogPortal = 6;
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Portal.Write(_pF); });
	EXPECT_EQ(Bytes, CBytes().U32(100000).U8(4).U8(0xcc).U16(2).U16(3).U16(4).U16(5).U16(0xbeef).U16(6).m_Bytes);
	CBSP_Portal Back;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { Back.Read(_pF); }), 18);
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Back.Write(_pF); }), Bytes);
	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CBSP_Portal().Read(_pF); }, "portal");
}

TEST(BSPRecords, TruncationsRaise)
{
	ExpectEveryTruncationRaises(NodeBytes(1).m_Bytes, [](CCFile* _pF) { CBSP_Node().Read(_pF, XW_NODE_VERSION); }, "node");
	// Four bytes follow the 16 of the node, so cuts inside the dropped words are tried too: a
	// legacy record must be complete although its tail is not kept.
	ExpectEveryTruncationRaises(CBytes().Raw(NodeBytes(1).m_Bytes).U32(0).m_Bytes,
		[](CCFile* _pF) { CBSP_Node().Read(_pF, XW_NODE_VERSION_LEGACY); }, "legacy node");
	// The full record sizes of the three face layouts: 20 bytes now, 24 for version 0, and 28 with
	// the leading dropped word of 0x0200.
	const std::vector<uint8> Face(20, 1), Legacy(24, 1), Legacy2(28, 1);
	ExpectEveryTruncationRaises(Face, [](CCFile* _pF) { CBSP_CoreFace().Read(_pF, XW_FACE_VERSION); }, "face");
	ExpectEveryTruncationRaises(Legacy, [](CCFile* _pF) { CBSP_CoreFace().Read(_pF, XW_FACE_VERSION_LEGACY); }, "face 0");
	ExpectEveryTruncationRaises(Legacy2, [](CCFile* _pF) { CBSP_CoreFace().Read(_pF, XW_FACE_VERSION_LEGACY2); }, "face 2");
}

TEST(BSPRecords, VersionErrors)
{
	// Longer than any record here, so an error cannot come from running out of data. Nodes and
	// faces are told their version by the caller, while the portal leaf reads its own from the
	// file and finds 0000.
	const std::vector<uint8> Zeros(80, 0);
	const struct
	{
		std::function<void(CCFile*)> m_Read;
		const char* m_pMessage;
		const char* m_pFunction;
	} lCases[] = {
		{[](CCFile* _pF) { CBSP_Node().Read(_pF, 0x0100); }, "Unsupported version 0100", "::CBSP_Node::Read"},
		{[](CCFile* _pF) { CBSP_CoreFace().Read(_pF, 0x0100); }, "Invalid version: 0100", "::CBSP_CoreFace::Read"},
		{[](CCFile* _pF) { CBSP_PortalLeaf().Read(_pF, true); }, "Invalid portal-leaf version. 0000", "::CBSP_PortalLeaf::Read"},
	};
	for (const auto& Case : lCases)
	{
		auto Raised = RaisedOf([&] { ReadFrom(Zeros, Case.m_Read); });
		EXPECT_EQ(Raised.first, Case.m_pMessage);
		EXPECT_EQ(Raised.second, Case.m_pFunction);
	}
}

// ---------------------------------------------------------------------------------
// CWObjectAttributes
// ---------------------------------------------------------------------------------
namespace
{
// Create takes keys and values as two parallel lists, so pair i becomes entry i of both. Order and
// repeated keys are kept.
spCWObjectAttributes MakeAttributes(std::initializer_list<std::pair<const char*, const char*>> _lPairs)
{
	TList_Vector<CStr> lKeys, lValues;
	for (const auto& Pair : _lPairs)
	{
		lKeys.Add(CStr(Pair.first));
		lValues.Add(CStr(Pair.second));
	}
	spCWObjectAttributes spAttr = new CWObjectAttributes;
	spAttr->Create(lKeys, lValues);
	return spAttr;
}
} // namespace

// The smallest block, worked through: the two offsets take 8 bytes, "a" with its zero lies at 8,
// the empty value is the single zero at 10, and one pad byte rounds 11 up to 12. Offsets count
// from the start of the offset table, and the size leaves out the two leading words.
TEST(BSPAttributes, OnePairWithAnEmptyValue)
{
	spCWObjectAttributes spAttr = MakeAttributes({{"a", ""}});
	EXPECT_EQ(spAttr->GetNumKeys(), 1);
	EXPECT_EQ(spAttr->GetDataSize(), 12);
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { spAttr->Write(_pF); });
	EXPECT_EQ(Bytes, CBytes().U32(1).U32(12).U32(8).U32(10).U8('a').U8(0).U8(0).U8(0).m_Bytes);
	EXPECT_EQ(std::string(spAttr->GetKeyName(0).Str()), "a");
	EXPECT_EQ(std::string(spAttr->GetKeyValue(0).Str()), "");
	auto Raised = RaisedOf([&] { spAttr->GetKeyName(1); });
	EXPECT_EQ(Raised.first, "Invalid index.");
	EXPECT_EQ(Raised.second, "class CWObjectAttributes::GetKeyName");
	EXPECT_EQ(RaisedOf([&] { spAttr->GetKeyValue(-1); }).second, "class CWObjectAttributes::GetKeyValue");
}

// Lookup is exact in case and length and gives the first match: "origin" is found at 2 though 3
// has it too, and "ORIGIN" and the prefix "origi" give -1.
TEST(BSPAttributes, LookupAndWriteRead)
{
	spCWObjectAttributes spAttr = MakeAttributes({{"classname", "light"}, {"Origin", "1 2 3"}, {"origin", "4 5 6"}, {"origin", "dup"}});
	EXPECT_EQ(spAttr->GetKeyIndex("origin"), 2);
	EXPECT_EQ(spAttr->GetKeyIndex("ORIGIN"), -1);
	EXPECT_EQ(spAttr->GetKeyIndex("Origin"), 1);
	EXPECT_EQ(spAttr->GetKeyIndex("origi"), -1);
	EXPECT_EQ(spAttr->GetDataSize() % 4, 0);

	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { spAttr->Write(_pF); });
	spCWObjectAttributes spBack = new CWObjectAttributes;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { spBack->Read(_pF); }), int(Bytes.size()));
	ASSERT_EQ(spBack->GetNumKeys(), 4);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(std::string(spBack->GetKeyName(i).Str()), spAttr->GetKeyName(i).Str());
		EXPECT_EQ(std::string(spBack->GetKeyValue(i).Str()), spAttr->GetKeyValue(i).Str());
	}
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { spBack->Write(_pF); }), Bytes);
	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CWObjectAttributes().Read(_pF); }, "attributes");

	// One key and no value: Create refuses lists in which a key would be left without its value.
	TList_Vector<CStr> lKeys, lValues;
	lKeys.Add(CStr("k"));
	EXPECT_EQ(NTestSupport::MessageOf([&] { CWObjectAttributes().Create(lKeys, lValues); }), "Fewer values than keys.");
}

TEST(BSPAttributes, ForgedBlocksAreRefused)
{
	// Counts and offsets as stored, each against the block or the file.
	const struct
	{
		const char* m_pWhat;
		// The bytes vary the good block of one pair (1, 12, 8, 10, "a"). Two keys need 16 bytes of
		// offsets, more than the size of 12; offset 12 is one past the last byte of the block; and
		// the text 0x61626364 has no zero byte, so a value starting at 9 would run off the end.
		std::vector<uint8> m_Bytes;
	} lCases[] = {
		{"negative keys", CBytes().U32(0xffffffff).U32(12).U32(8).U32(10).U32(0x61).m_Bytes},
		{"negative size", CBytes().U32(0).U32(0xfffffff0).m_Bytes},
		{"offsets past the size", CBytes().U32(2).U32(12).U32(8).U32(10).U32(0x61).m_Bytes},
		{"size past the file", CBytes().U32(1).U32(1000).U32(8).U32(10).U32(0x61).m_Bytes},
		{"huge size", CBytes().U32(1).U32(0x7fffffff).U32(8).U32(10).U32(0x61).m_Bytes},
		{"offset outside", CBytes().U32(1).U32(12).U32(8).U32(12).U32(0x61).m_Bytes},
		{"text without end", CBytes().U32(1).U32(12).U32(8).U32(9).U32(0x61626364).m_Bytes},
	};
	for (const auto& Case : lCases)
	{
		// Filled with a pair beforehand, so that the count of 0 below shows a refused read empties
		// the object instead of keeping its old keys.
		spCWObjectAttributes spAttr = MakeAttributes({{"x", "y"}});
		auto Raised = RaisedOf([&] { ReadFrom(Case.m_Bytes, [&](CCFile* _pF) { spAttr->Read(_pF); }); });
		// Searching backwards from position 0 matches at the very start or not at all, which makes
		// this a prefix test; the rest of the message may differ by case.
		EXPECT_EQ(Raised.first.rfind("Invalid attribute block: ", 0), 0u) << Case.m_pWhat << ": " << Raised.first;
		EXPECT_EQ(Raised.second, "class CWObjectAttributes::Read") << Case.m_pWhat;
		EXPECT_EQ(spAttr->GetNumKeys(), 0) << Case.m_pWhat;
	}
}
