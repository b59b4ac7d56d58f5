// Auto-variable client data: dirty bits, the variable-length mask, the packed kinds,
// the saved-state record at its size limit, and refusals of a peer's bytes.
#include "WObj_AutoVar.h"

#include "TestSupport.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <gtest/gtest.h>

#include <vector>

using NTestSupport::MessageOf;

namespace
{
// A class value of a settable packed length.
struct CTestBlob
{
	// Number of fill bytes that follow the length; it is packed in two bytes, so it must stay
	// within 0 to 65535.
	int m_Len = 0;
	uint8 m_Fill = 0;
	bool operator==(const CTestBlob& _o) const { return m_Len == _o.m_Len && m_Fill == _o.m_Fill; }
	// Takes room for the length and the data in one step, then writes the length low byte first:
	// 4039 (0x0FC7) becomes C7 0F.
	void AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const
	{
		uint8* p = _c.Take(size_t(2 + m_Len), true);
		p[0] = uint8(m_Len);
		p[1] = uint8(m_Len >> 8);
		memset(p + 2, m_Fill, size_t(m_Len));
	}
	// The length has to be taken first, because it decides how many bytes the second Take asks
	// for.
	void AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*)
	{
		const uint8* p = _c.Take(2, false);
		const int Len = p[0] | (p[1] << 8);
		const uint8* pData = _c.Take(size_t(Len), false);
		// A dry pass must leave the members alone, yet return only after both Takes, so that the
		// cursor stands at the next variable.
		if (_c.m_bDry)
			return;
		m_Len = Len;
		// An empty blob has no data byte; pData[0] would belong to the next variable or lie past
		// the end.
		m_Fill = Len ? pData[0] : 0;
	}
};

// The number after each name is its bit in the mask. Bits 2, 5 and 7 are unused, and bit 8 lies
// beyond the seven bits of the first mask byte, so a full mask needs two.
class CTestClientData : public CReferenceCount, public CAutoVarContainer
{
	AUTOVAR_SETCLASS(CTestClientData);

public:
	AUTOVAR(int8, m_Byte, 0);
	AUTOVAR(int16, m_Short, 1);
	AUTOVAR(int32, m_Int, 1); // shares bit 1 with m_Short
	AUTOVAR(fp32, m_Float, 3);
	AUTOVAR(CVec3Dfp32, m_Vec, 4);
	AUTOVAR(CMat4Dfp32, m_Mat, 6);
	AUTOVAR(CTestBlob, m_Blob, 8);

	AUTOVAR_PACK_BEGIN
	AUTOVAR_PACK_VAR(m_Byte)
	AUTOVAR_PACK_VAR(m_Short)
	AUTOVAR_PACK_VAR(m_Int)
	AUTOVAR_PACK_VAR(m_Float)
	AUTOVAR_PACK_VAR(m_Vec)
	AUTOVAR_PACK_VAR(m_Mat)
	AUTOVAR_PACK_VAR(m_Blob)
	AUTOVAR_PACK_END
};

// The same members as plain values: what the auto variables may cost at most.
struct CPlainValues : public CReferenceCount, public CAutoVarContainer
{
	// Types and order must match CTestClientData, as padding depends on both and the sizes are
	// compared.
	int8 m_Byte;
	int16 m_Short;
	int32 m_Int;
	fp32 m_Float;
	CVec3Dfp32 m_Vec;
	CMat4Dfp32 m_Mat;
	CTestBlob m_Blob;
};

// Returns just the bytes written, copied out before the local buffer goes. Mask, values and blob
// must fit in its 512 bytes.
std::vector<uint8> Packed(CTestClientData& _Data, int32 _Mask, bool* _pResult = nullptr)
{
	uint8 Buffer[512];
	CAutoVarCursor Cursor(Buffer, Buffer + sizeof(Buffer));
	const bool bResult = _Data.AutoVar_Pack(_Mask, Cursor, nullptr);
	if (_pResult)
		*_pResult = bResult;
	return std::vector<uint8>(Buffer, Cursor.m_pPos);
}

TEST(AutoVar, NoStorageBeyondTheValues)
{
	EXPECT_EQ(sizeof(CTestClientData), sizeof(CPlainValues));
	EXPECT_EQ(sizeof(CTestClientData::Type_m_Mat), sizeof(CMat4Dfp32));
	CTestClientData Data;
	EXPECT_EQ(Data.m_Byte.Get(), 0);
	EXPECT_EQ(Data.m_Int.Get(), 0);
}

TEST(AutoVar, AssignmentsSetTheirGroupsBit)
{
	CTestClientData Data;
	// Assigning the value already held sets no bit.
	Data.m_Int = 0;
	EXPECT_EQ(Data.m_AutoVar_DirtyMask, 0);
	Data.m_Int = 5;
	EXPECT_EQ(Data.m_AutoVar_DirtyMask, 0x2);
	Data.m_Vec = CVec3Dfp32(1, 2, 3);
	// Bit 1 (0x02) and bit 4 (0x10) add up to 0x12; taking the mask below also clears it.
	EXPECT_EQ(Data.m_AutoVar_DirtyMask, 0x12);
	EXPECT_EQ(Data.AutoVar_TakeDirtyMask(), 0x12);
	Data.m_Vec = CVec3Dfp32(1, 2, 3);
	CMat4Dfp32 Near = Data.m_Mat.Get();
	// A shift this small counts as equal for a matrix, so the mask stays 0.
	Near.k[3][0] += 0.00005f;
	Data.m_Mat = Near;
	EXPECT_EQ(Data.m_AutoVar_DirtyMask, 0);
	Data.m_Vec.Edit()[0] = 9.0f;
	Data.m_Vec.MarkDirty();
	EXPECT_EQ(Data.m_AutoVar_DirtyMask, 0x10);

	// The group's variables travel together: the 16- and 32-bit values of bit 1.
	Data.m_Short = 300;
	// The mask 0x02, then 300 (0x012C) as 2C 01, then 5 in four bytes: the order of the pack list.
	EXPECT_EQ(Packed(Data, 0x2), (std::vector<uint8>{0x02, 0x2C, 0x01, 5, 0, 0, 0}));
}

TEST(AutoVar, MasksAndTheirBytes)
{
	CTestClientData Data;
	bool bResult = true;
	// An empty mask writes nothing at all, not even a mask byte.
	EXPECT_TRUE(Packed(Data, 0, &bResult).empty());
	EXPECT_FALSE(bResult);
	struct SCase
	{
		uint32 m_Mask;
		std::vector<uint8> m_Bytes;
	};
	// Seven bits go in each byte, lowest first, and the top bit says that more follow. For 0x15F
	// the low seven bits are 0x5F, sent as 0xDF, and the rest is 0x02.
	for (const SCase& Case : {SCase{0x7F, {0x7F}}, SCase{0x80, {0x80, 0x01}}, SCase{0x15F, {0xDF, 0x02}}, SCase{0x4000, {0x80, 0x80, 0x01}}})
	{
		uint8 Buffer[8];
		CAutoVarCursor Cursor(Buffer, Buffer + 8);
		CAutoVarContainer::WriteMask(Case.m_Mask, Cursor);
		EXPECT_EQ(std::vector<uint8>(Buffer, Cursor.m_pPos), Case.m_Bytes) << Case.m_Mask;
		CAutoVarCursor Back(Buffer, Cursor.m_pPos);
		EXPECT_EQ(CAutoVarContainer::ReadMask(Back), Case.m_Mask);
	}
	// A zero mask ends the data after one byte; the 0x55 behind it must stay unread.
	uint8 Zero[2] = {0, 0x55};
	CAutoVarCursor Cursor(Zero, Zero + 2);
	EXPECT_FALSE(Data.AutoVar_Unpack(Cursor, nullptr));
	EXPECT_EQ(Cursor.m_pPos, Zero + 1);
}

TEST(AutoVar, EveryKindTravels)
{
	CTestClientData Sender;
	Sender.m_Byte = -3;
	Sender.m_Short = -2;
	Sender.m_Int = 123456;
	Sender.m_Float = 2.5f;
	Sender.m_Vec = CVec3Dfp32(1, -2, 3);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.M_x_RotZ(0.125f);
	Mat.SetRow(3, CVec3Dfp32(10, 20, 30));
	Mat.k[0][3] = 0.5f; // not transmitted
	Sender.m_Mat = Mat;
	CTestBlob Blob;
	Blob.m_Len = 3;
	Blob.m_Fill = 7;
	Sender.m_Blob = Blob;
	const std::vector<uint8> Only = Packed(Sender, 1 << 6);
	// One mask byte, since bit 6 fits the first seven, and 28 for the matrix, fewer than the 48 of
	// its twelve sent floats. The receiver rebuilds it, hence the tolerance below.
	EXPECT_EQ(Only.size(), 1u + 28u);

	std::vector<uint8> Bytes = Packed(Sender, Sender.AutoVar_TakeDirtyMask());
	CTestClientData Receiver;
	CAutoVarCursor Cursor(Bytes.data(), Bytes.data() + Bytes.size());
	EXPECT_TRUE(Receiver.AutoVar_Unpack(Cursor, nullptr));
	// Ending exactly at the last byte shows that every kind reads as much as it wrote.
	EXPECT_EQ(Cursor.m_pPos, Bytes.data() + Bytes.size());
	EXPECT_EQ(Receiver.m_Byte.Get(), -3);
	EXPECT_EQ(Receiver.m_Short.Get(), -2);
	EXPECT_EQ(Receiver.m_Int.Get(), 123456);
	EXPECT_EQ(Receiver.m_Float.Get(), 2.5f);
	EXPECT_EQ(Receiver.m_Vec.Get()[1], -2.0f);
	EXPECT_EQ(Receiver.m_Blob.Get().m_Len, 3);
	const CMat4Dfp32& Got = Receiver.m_Mat.Get();
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(Got.k[r][c], Mat.k[r][c], 1e-5f) << r << c;
	// The sender's 0.5 is lost: the fourth column arrives as that of a unit matrix.
	EXPECT_EQ(Got.k[0][3], 0.0f);
	EXPECT_EQ(Got.k[3][3], 1.0f);
	EXPECT_EQ(Receiver.m_AutoVar_DirtyMask, 0); // updates never mark the copy

	// Copy and full mask.
	CTestClientData Copy;
	Copy.AutoVar_Serialize(AUTOVAR_OP_COPY, 0, &Sender, nullptr);
	EXPECT_EQ(Copy.m_Int.Get(), 123456);
	EXPECT_EQ(Copy.m_AutoVar_DirtyMask, 0);
	int32 Full = 0;
	Copy.AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Full, nullptr);
	// Bits 0, 1, 3, 4, 6 and 8: 1 + 2 + 8 + 16 + 64 + 256 = 0x15B.
	EXPECT_EQ(Full, 0x15B);
	Copy.AutoVar_Serialize(9, 0, &Full, nullptr); // unknown codes do nothing
}

TEST(AutoVar, APeersShortOrLongBytesChangeNoMember)
{
	CTestClientData Data;
	Data.m_Int = 77;
	struct SCase
	{
		std::vector<uint8> m_Bytes;
	};
	const std::vector<uint8> lCases[] = {
		{0x02, 1, 0, 2},                     // the int of bit 1 cut short
		{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, // a mask of six bytes
		{0x80},                               // a mask cut short
		{0x03, 5, 1, 0, 9, 0, 0},            // the byte and the short arrive, the int does not
	};
	for (const std::vector<uint8>& Bytes : lCases)
	{
		std::vector<uint8> Copy = Bytes;
		CAutoVarCursor Cursor(Copy.data(), Copy.data() + Copy.size());
		EXPECT_EQ(MessageOf([&] { Data.AutoVar_Unpack(Cursor, nullptr); }), "Corrupt client data.");
		// In the last case the byte 5 and the short 1 arrive whole, yet neither may be stored: the
		// data must be checked to its end before the first member changes.
		EXPECT_EQ(Data.m_Byte.Get(), 0);
		EXPECT_EQ(Data.m_Short.Get(), 0);
		EXPECT_EQ(Data.m_Int.Get(), 77);
	}
}

TEST(AutoVar, SavedStateUpToItsLimit)
{
	// N = 4 (mask) + 1 + 2 + 4 + 4 + 12 + 28 + 2 + blob = 4096 for a blob of 4039 bytes.
	for (int Extra : {0, 1})
	{
		CTestClientData Data;
		CTestBlob Blob;
		// The other parts take 57 bytes, so 4039 fills the record to 4096 and one more must fail.
		Blob.m_Len = 4039 + Extra;
		Blob.m_Fill = 0xAB;
		Data.m_Blob = Blob;
		Data.m_Int = 9;
		const int32 Dirty = Data.m_AutoVar_DirtyMask;
		TList_Vector<uint8> lFile;
		spCCFile spFile = CDiskUtil::CreateCCFile(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		if (Extra)
		{
			EXPECT_EQ(MessageOf([&] { Data.AutoVar_Write(spFile.Get(), nullptr); }), "Write-buffer too small");
			spFile->Close();
			// The failure has to come before any output, so not even the count reaches the file.
			EXPECT_EQ(lFile.Len(), 0);
			continue;
		}
		Data.AutoVar_Write(spFile.Get(), nullptr);
		spFile->Close();
		// Saving leaves the dirty bits as they were, so changes still wait to be sent to clients.
		EXPECT_EQ(Data.m_AutoVar_DirtyMask, Dirty);
		ASSERT_EQ(lFile.Len(), 4 + 4096);
		EXPECT_EQ(lFile[0] | (lFile[1] << 8), 4096);
		// Only the int and the blob are dirty here, but a saved record carries every variable. Its
		// mask has a fixed four bytes, unlike the one sent to clients.
		EXPECT_EQ(lFile[4] | (lFile[5] << 8), 0x15B);
		CTestClientData Back;
		spCCFile spIn = CDiskUtil::CreateCCFile(lFile, FILEMODE_READ | FILEMODE_BINARY);
		Back.AutoVar_Read(spIn.Get(), nullptr);
		EXPECT_EQ(Back.m_Int.Get(), 9);
		EXPECT_EQ(Back.m_Blob.Get().m_Len, 4039);
		EXPECT_EQ(Back.m_Blob.Get().m_Fill, 0xAB);

		// A count one more, or below the mask's 4 bytes, is refused; nothing changes.
		for (uint32 Count : {4097u, 3u, 0xFFFFFFFFu})
		{
			TList_Vector<uint8> lBad = lFile;
			lBad[0] = uint8(Count);
			lBad[1] = uint8(Count >> 8);
			lBad[2] = uint8(Count >> 16);
			lBad[3] = uint8(Count >> 24);
			spCCFile spBad = CDiskUtil::CreateCCFile(lBad, FILEMODE_READ | FILEMODE_BINARY);
			CTestClientData Kept;
			Kept.m_Int = 5;
			// 4097 is over the buffer's size and 3 is below the mask's. 0xFFFFFFFF, which is -1 as
			// a signed number, gets the same message as 3.
			EXPECT_EQ(MessageOf([&] { Kept.AutoVar_Read(spBad.Get(), nullptr); }),
				Count == 4097u ? "Read-buffer too small" : "Corrupt auto-variable record.")
				<< Count;
			EXPECT_EQ(Kept.m_Int.Get(), 5);
		}
	}
}

TEST(AutoVar, EveryTruncationOfASavedStateIsRefusedCleanly)
{
	CTestClientData Data;
	Data.m_Int = 1;
	TList_Vector<uint8> lFile;
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		Data.AutoVar_Write(spFile.Get(), nullptr);
		spFile->Close();
	}
	// Stops one byte short of the whole file, which would load. Lengths under 4 cut the count
	// itself, longer ones the record.
	for (int Len = 0; Len < lFile.Len(); Len++)
	{
		TList_Vector<uint8> lCut;
		lCut.SetLen(Len);
		for (int i = 0; i < Len; i++)
			lCut[i] = lFile[i];
		spCCFile spFile = CDiskUtil::CreateCCFile(lCut, FILEMODE_READ | FILEMODE_BINARY);
		CTestClientData Back;
		Back.m_Int = 42;
		// Any message will do, since its text may depend on where the cut falls.
		EXPECT_NE(MessageOf([&] { Back.AutoVar_Read(spFile.Get(), nullptr); }), "") << Len;
		// The file holds 1, so a value read before the failure would show in place of 42.
		EXPECT_EQ(Back.m_Int.Get(), 42) << Len;
	}
}
} // namespace
