// The physical object: its three keys, the fixed integer, the 16-byte save record and
// the body's reference points.
#include "GameClassesTestSupport.h"

#include "WObj_Physical.h"

using namespace NGameClassesTest;
using NTestSupport::WrittenBytes;

namespace
{
class WObjPhysical : public RPGWorld
{
public:
	// Gives null when the class registered under "Physical" is not a CWObject_Physical; the first
	// test asserts on that.
	CWObject_Physical* New() { return dynamic_cast<CWObject_Physical*>(NewObject("Physical")); }
};
} // namespace

TEST_F(WObjPhysical, KeysAndDefaults)
{
	CWObject_Physical* pObj = New();
	ASSERT_TRUE(pObj);
	EXPECT_EQ(pObj->m_PhysFixed, 3);
	EXPECT_EQ(pObj->m_PhysMediumResistance, 1.0f);
	EXPECT_EQ(pObj->m_PhysDensity, 1.0f);
	EXPECT_EQ(pObj->m_PhysMass, 1.0f);

	struct SCase
	{
		const char* m_pKey;
		const char* m_pValue;
		fp32 m_Mass, m_Density, m_Medium;
	};
	// Each case starts from a fresh object whose three values are 1.0, so the two columns a key
	// does not name must stay 1.0. Text that is no number reads as 0, and 1e300 is held at the
	// largest fp32 instead of becoming infinity. The last two rows expect the name to match whole
	// and in the same case.
	const SCase lCases[] = {
		{"PHYS_MASS", "12.5", 12.5f, 1.0f, 1.0f},
		{"PHYS_MASS", "heavy", 0.0f, 1.0f, 1.0f},
		{"PHYS_MASS", "1e300", 3.40282347e38f, 1.0f, 1.0f},
		{"PHYS_DENSITY", "0.6", 1.0f, 0.6f, 1.0f},
		{"PHYS_MEDIUMRESIST", "2", 1.0f, 1.0f, 2.0f},
		{"PHYS_MASSX", "5", 1.0f, 1.0f, 1.0f}, // not a physical key
		{"phys_mass", "5", 1.0f, 1.0f, 1.0f},
	};
	for (const SCase& c : lCases)
	{
		CWObject_Physical* p = New();
		p->OnEvalKey(NWorldTest::Keys({{c.m_pKey, c.m_pValue}})->GetChild(0));
		EXPECT_EQ(p->m_PhysMass, c.m_Mass) << c.m_pKey << " " << c.m_pValue;
		EXPECT_EQ(p->m_PhysDensity, c.m_Density) << c.m_pKey;
		EXPECT_EQ(p->m_PhysMediumResistance, c.m_Medium) << c.m_pKey;
	}
	// Other keys reach the model object.
	pObj->OnEvalKey(NWorldTest::Keys({{"MODEL1", "Plain"}})->GetChild(0));
	EXPECT_GT(pObj->m_iModel[1], 0);
}

TEST_F(WObjPhysical, SaveRecord)
{
	CWObject_Physical* pObj = New();
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	// The qualified call skips the override and writes the base record alone, so whatever Bytes
	// has beyond it is the physical part.
	const std::vector<uint8> Base = WrittenBytes([&](CCFile* _pFile) { pObj->CWObject::OnSave(_pFile, m_spMapData); });
	ASSERT_EQ(Bytes.size(), Base.size() + 16);
	EXPECT_EQ(std::vector<uint8>(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Base.size())), Base);
	// Little-endian: 03 00 00 00 is the integer 3, and 00 00 80 3F is 1.0f, three times. The three
	// floats are equal here, so this check cannot tell their order.
	EXPECT_EQ(std::vector<uint8>(Bytes.begin() + std::ptrdiff_t(Base.size()), Bytes.end()),
		(std::vector<uint8> {0x03, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F}));

	// Four different values, so that two fields swapped between save and load would show below.
	pObj->m_PhysFixed = 9;
	pObj->m_PhysMass = 75.0f;
	pObj->m_PhysDensity = 1.05f;
	pObj->m_PhysMediumResistance = 0.25f;
	const std::vector<uint8> Changed = WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	CWObject_Physical* pBack = New();
	{
		CReadFile File(Changed);
		pBack->OnLoad(File.Get(), m_spMapData);
		// Nothing left over means the load took exactly as many bytes as the save wrote.
		EXPECT_EQ(File->RemainingBytes(), 0);
	}
	EXPECT_EQ(pBack->m_PhysFixed, 9);
	EXPECT_EQ(pBack->m_PhysMass, 75.0f);
	EXPECT_EQ(pBack->m_PhysDensity, 1.05f);
	EXPECT_EQ(pBack->m_PhysMediumResistance, 0.25f);

	// A record cut inside the 16 bytes throws and changes nothing.
	CWObject_Physical* pCut = New();
	// One byte short: the base record is whole and 15 of the 16 bytes remain. The rfind from
	// position 0 is a "starts with" test, so the rest of the message is free to vary.
	CReadFile File(std::vector<uint8>(Changed.begin(), Changed.end() - 1));
	EXPECT_EQ(NTestSupport::MessageOf([&] { pCut->OnLoad(File.Get(), m_spMapData); }).rfind("Invalid physical object record", 0),
		0u);
	// The cut record still holds the 9 in its first four physical bytes. A load that assigned
	// field by field would leave it here.
	EXPECT_EQ(pCut->m_PhysFixed, 3);
	EXPECT_EQ(pCut->m_PhysMass, 1.0f);
}

TEST_F(WObjPhysical, ReferencePoints)
{
	CWObject_Physical* pObj = New();
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(4.0f, -5.0f, 6.0f));
	S()->Object_SetPosition_2(pObj->m_iObject, Mat, false);
	CVec3Dfp32 lPoints[3] = {CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(9.0f, 9.0f, 9.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f)};
	// Room for three points, yet one is written: the position from row 3 of the matrix. The 9.0 in
	// the second slot would show a write past it.
	EXPECT_EQ(pObj->Phys_GetPoints(lPoints, 3), 1);
	EXPECT_EQ(lPoints[0].y, -5.0f);
	EXPECT_EQ(lPoints[0].z, 6.0f);
	EXPECT_EQ(lPoints[1].x, 9.0f); // untouched
	EXPECT_EQ(pObj->Phys_GetPoints(lPoints, 1), 1);
	EXPECT_EQ(pObj->Phys_GetPoints(lPoints, 0), 0);
	EXPECT_EQ(pObj->Phys_GetPoints(nullptr, 4), 0);
	EXPECT_EQ(pObj->Phys_GetPointOffset(1, 2).LengthSqr(), 0.0f);
	// The refresh does nothing, not even the model's NOREFRESH.
	pObj->OnRefresh();
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
}
