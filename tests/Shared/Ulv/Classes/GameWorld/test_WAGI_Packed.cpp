// The packed instance state: golden bytes of its wire records, write and read back,
// the refusal of every truncation and of bad counts and flags, the differences of two
// states and their application, and the server's updates of a running instance.
#include "AGITestSupport.h"
#include "WAGI_Packed.h"

using namespace NAGITest;

namespace
{
typedef std::vector<uint8> CBytes;

CBytes Bytes(std::initializer_list<int> _l)
{
	CBytes l;
	for (int b : _l)
		l.push_back(uint8(b));
	return l;
}

void Append(CBytes& _l, const CBytes& _More) { _l.insert(_l.end(), _More.begin(), _More.end()); }

// Little-endian bytes of a time given in whole seconds.
CBytes TimeBytes(int32 _Seconds)
{
	const uint32 s = uint32(_Seconds);
	return Bytes({0, 0, 0, 0, int(s & 0xFF), int((s >> 8) & 0xFF), int((s >> 16) & 0xFF), int(s >> 24)});
}

CBytes Written(const CWAGI_Packed& _P)
{
	CBytes l(size_t(_P.GetWriteSize()) + 8, 0xCD);
	const int n = _P.Write(l.data(), int(l.size()));
	EXPECT_EQ(n, _P.GetWriteSize());
	l.resize(size_t(n));
	return l;
}

CWAGI_SIP MakeSIP(fp32 _QT, int16 _iEA, fp32 _ET, int16 _iLA = -1, fp32 _LT = -1.0f, fp32 _LeaveEnd = -1.0f)
{
	CWAGI_SIP S;
	S.m_QueueTime = CFixedTime(_QT);
	S.m_iEnterAction = _iEA;
	S.m_EnterTime = CFixedTime(_ET);
	S.m_iLeaveAction = _iLA;
	S.m_LeaveTime = CFixedTime(_LT);
	S.m_LeaveBlendEnd = CFixedTime(_LeaveEnd);
	return S;
}

// Every field of two packed states that their flags say are present.
void ExpectSame(const CWAGI_Packed& _A, const CWAGI_Packed& _B)
{
	ASSERT_EQ(_A.m_Flags, _B.m_Flags);
	if (_A.m_Flags & AGI_PACKED_REFRESHCOUNT)
	{
		EXPECT_EQ(_A.m_RefreshCount, _B.m_RefreshCount);
	}
	if (_A.m_Flags & AGI_PACKED_RESOURCES)
	{
		EXPECT_EQ(_A.m_iAGRes, _B.m_iAGRes);
		EXPECT_EQ(_A.m_iALRes, _B.m_iALRes);
	}
	if (_A.m_Flags & AGI_PACKED_OVERLAY)
	{
		EXPECT_EQ(_A.m_OverlayAnim.m_iAnimContainerResource, _B.m_OverlayAnim.m_iAnimContainerResource);
		EXPECT_EQ(_A.m_OverlayAnim.m_iAnimSeq, _B.m_OverlayAnim.m_iAnimSeq);
		EXPECT_EQ(_A.m_OverlayAnim.m_StartTime, _B.m_OverlayAnim.m_StartTime);
	}
	if (_A.m_Flags & AGI_PACKED_REMOVEDTOKENS)
	{
		ASSERT_EQ(_A.m_lRemovedTokens.Len(), _B.m_lRemovedTokens.Len());
		for (int i = 0; i < _A.m_lRemovedTokens.Len(); i++)
			EXPECT_EQ(_A.m_lRemovedTokens[i], _B.m_lRemovedTokens[i]);
	}
	if (!(_A.m_Flags & AGI_PACKED_TOKENS))
		return;
	ASSERT_EQ(_A.m_lTokens.Len(), _B.m_lTokens.Len());
	for (int t = 0; t < _A.m_lTokens.Len(); t++)
	{
		const CWAGI_Token_Packed& TA = _A.m_lTokens[t];
		const CWAGI_Token_Packed& TB = _B.m_lTokens[t];
		EXPECT_EQ(TA.m_TokenID, TB.m_TokenID);
		ASSERT_EQ(TA.m_Flags, TB.m_Flags);
		if (TA.m_Flags & AGI_TOKENPACKED_PLAYING)
		{
			EXPECT_TRUE(TA.m_PlayingSIID == TB.m_PlayingSIID);
		}
		if (TA.m_Flags & AGI_TOKENPACKED_EVALTIME)
		{
			EXPECT_EQ(TA.m_EvalTime, TB.m_EvalTime);
		}
		if (TA.m_Flags & AGI_TOKENPACKED_SIPS)
		{
			ASSERT_EQ(TA.m_lSIPs.Len(), TB.m_lSIPs.Len());
			for (int i = 0; i < TA.m_lSIPs.Len(); i++)
			{
				EXPECT_TRUE(TA.m_lSIPs[i] == TB.m_lSIPs[i]) << "token " << t << " SIP " << i;
				EXPECT_EQ(TA.m_lSIPs[i].m_LeaveBlendEnd, TB.m_lSIPs[i].m_LeaveBlendEnd);
			}
		}
		if (TA.m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
		{
			ASSERT_EQ(TA.m_lRemovedSIIDs.Len(), TB.m_lRemovedSIIDs.Len());
			for (int i = 0; i < TA.m_lRemovedSIIDs.Len(); i++)
				EXPECT_TRUE(TA.m_lRemovedSIIDs[i] == TB.m_lRemovedSIIDs[i]);
		}
	}
}

// A state with every part: two tokens (SIPs, removed SIIDs), removed tokens, overlay.
void FillFull(CWAGI_Packed& _P)
{
	_P.Clear();
	_P.m_Flags = AGI_PACKED_ALLFLAGS;
	_P.m_RefreshCount = 0x01020304;
	_P.m_iAGRes = 7;
	_P.m_iALRes = -9;
	CWAGI_Token_Packed* pT0 = _P.GetTokenFromID_2(0, true);
	pT0->m_Flags = AGI_TOKENPACKED_ALLFLAGS;
	pT0->m_PlayingSIID = CWAGI_SIID(CFixedTime(10.5f), 4);
	pT0->m_EvalTime = CFixedTime(11.25f);
	*pT0->GetMatchingSIP(CWAGI_SIID(CFixedTime(9.0f), 1), true) = MakeSIP(9.0f, 1, 9.0f, 4, 10.5f, 10.75f);
	*pT0->GetMatchingSIP(CWAGI_SIID(CFixedTime(10.5f), 4), true) = MakeSIP(10.5f, 4, 10.5f);
	pT0->m_lRemovedSIIDs.Add() = CWAGI_SIID(CFixedTime(3.0f), 2);
	CWAGI_Token_Packed* pT5 = _P.GetTokenFromID_2(5, true);
	pT5->m_Flags = AGI_TOKENPACKED_EVALTIME;
	pT5->m_EvalTime = CFixedTime(-2.0f);
	_P.m_lRemovedTokens.Add() = 3;
	_P.m_lRemovedTokens.Add() = 200;
	_P.m_OverlayAnim.m_iAnimContainerResource = 12;
	_P.m_OverlayAnim.m_iAnimSeq = 2;
	_P.m_OverlayAnim.m_StartTime = CFixedTime(8.5f);
}

// States: 0 animated; 1 animated. Actions: 0 start -> 0; 1 -> 1 blend 0.2; 2 -> 0 blend 0.5.
// State 0 fires action 1 while property 1 holds, state 1 action 2 while property 2 does.
class AGIPacked : public AGITest
{
public:
	CHandGraph m_G;
	bool m_bGo1 = false, m_bGo2 = false;

	void SetUp() override
	{
		AGITest::SetUp();
		const int16 L = int16(m_G.Layer(0));
		m_G.Action(0);
		m_G.Action(1, XRAG_TOKEN_CURRENT, 0.2f);
		m_G.Action(0, XRAG_TOKEN_CURRENT, 0.5f);
		m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
		m_G.State(int16(m_G.Node(2, 0x40, XRAG_BRANCH_FAIL)), 2, L, 1);
		m_Interface.m_lfnCondition[1] = [this](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			f = 0.0f;
			return m_bGo1;
		};
		m_Interface.m_lfnCondition[2] = [this](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			f = 0.0f;
			return m_bGo2;
		};
		Use(m_G.m_spGraph);
	}
	// One server update into _Receiver: the bytes, and _Receiver brought up to date.
	CBytes Update(CWAGI& _AGI, CWAGI_Packed& _Receiver)
	{
		CBytes l(4096);
		const int n = _AGI.OnCreateClientUpdate(l.data(), int(l.size()), &_Receiver);
		l.resize(size_t(n));
		EXPECT_EQ(CWAGI::OnClientUpdate(Context(0.0f), l.data(), n, &_Receiver, nullptr), n);
		return l;
	}
};
} // namespace

TEST(AGIPackedWire, GoldenSIPAndSIIDRecords)
{
	// The SIP of a state instance entered at 10 s by action 1 and not left.
	CWAGI_StateInstance SI(CWAGI_SIID(CFixedTime(10.0f), 1), nullptr, nullptr);
	SI.m_EnterTime = CFixedTime(10.0f);
	CWAGI_Packed P;
	P.m_Flags = AGI_PACKED_TOKENS;
	CWAGI_Token_Packed* pT = P.GetTokenFromID_2(0, true);
	pT->m_Flags = AGI_TOKENPACKED_SIPS;
	SI.PackSIP(pT->m_lSIPs.Add());
	CBytes Expected = Bytes({0x02, 0x01, 0x00, 0x04, 0x01});
	Append(Expected, Bytes({0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}));
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}));
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(Written(P), Expected); // 5 + 40 bytes, the reserved bytes zero

	// A removed SIID: 16 bytes, six of them zero; the rest of a token record in order.
	P.Clear();
	P.m_Flags = AGI_PACKED_TOKENS | AGI_PACKED_REMOVEDTOKENS;
	pT = P.GetTokenFromID_2(9, true);
	pT->m_Flags = AGI_TOKENPACKED_REMOVEDSIIDS | AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_EVALTIME;
	pT->m_PlayingSIID = CWAGI_SIID(CFixedTime(2.0f), 0x0102);
	pT->m_EvalTime = CFixedTime(-1.0f);
	pT->m_lRemovedSIIDs.Add() = CWAGI_SIID(CFixedTime(10.0f), 3);
	P.m_lRemovedTokens.Add() = 0xFE;
	Expected = Bytes({0x06, 0x01, 0x09, 0x0B});
	Append(Expected, TimeBytes(2));
	Append(Expected, Bytes({0x02, 0x01}));
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	Append(Expected, Bytes({0x01}));
	Append(Expected, TimeBytes(10));
	Append(Expected, Bytes({0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	Append(Expected, Bytes({0x01, 0xFE}));
	EXPECT_EQ(Written(P), Expected);

	// Refresh count, indices and overlay; a token record without 0x04 has no SIP count.
	P.Clear();
	P.m_Flags = AGI_PACKED_REFRESHCOUNT | AGI_PACKED_RESOURCES | AGI_PACKED_OVERLAY | AGI_PACKED_TOKENS;
	P.m_RefreshCount = 0x11223344;
	P.m_iAGRes = 1;
	P.m_iALRes = -2;
	pT = P.GetTokenFromID_2(0, true);
	pT->m_Flags = AGI_TOKENPACKED_EVALTIME;
	pT->m_EvalTime = CFixedTime(1.5f);
	Expected = Bytes({0x1B, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01});
	Append(Expected, Bytes({0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}));
	Append(Expected, Bytes({0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(Written(P), Expected);
	EXPECT_EQ(pT->GetWriteSize(), 10);
}

TEST(AGIPackedWire, WriteThenReadGivesTheSameFields)
{
	CWAGI_Packed P;
	FillFull(P);
	const CBytes l = Written(P);
	CWAGI_Packed Q;
	EXPECT_EQ(Q.Read(l.data(), int(l.size())), int(l.size()));
	ExpectSame(P, Q);
	EXPECT_EQ(Written(Q), l);

	// A token record alone, and a state read over an older one: absent parts stay.
	CBytes lToken(256);
	const int nToken = P.m_lTokens[0].Write(lToken.data(), int(lToken.size()));
	CWAGI_Token_Packed T;
	EXPECT_EQ(T.Read(lToken.data(), nToken), nToken);
	EXPECT_EQ(T.m_lSIPs.Len(), 2);
	EXPECT_EQ(T.m_lSIPs[0].m_LeaveBlendEnd, CFixedTime(10.75f));
	// Every cut of the token record alone is refused and leaves the token as it was.
	for (int Cut = 0; Cut < nToken; Cut++)
	{
		CWAGI_Token_Packed U;
		U.Reset(42);
		EXPECT_THROW(U.Read(lToken.data(), Cut), CCException) << Cut;
		EXPECT_EQ(U.m_TokenID, 42);
		EXPECT_EQ(U.m_Flags, 0);
		EXPECT_EQ(U.m_lSIPs.Len(), 0);
	}
	const CBytes lCount = Bytes({0x10, 0x05, 0x00, 0x00, 0x00});
	EXPECT_EQ(Q.Read(lCount.data(), int(lCount.size())), 5);
	EXPECT_EQ(Q.m_Flags, 0x10);
	EXPECT_EQ(Q.m_RefreshCount, 5);
	EXPECT_EQ(Q.m_iAGRes, 7);
	EXPECT_EQ(Q.m_lTokens.Len(), 2);
	EXPECT_EQ(Q.m_lRemovedTokens.Len(), 2);
	EXPECT_EQ(Q.m_OverlayAnim.m_iAnimContainerResource, 12);
	EXPECT_EQ(Q.m_OverlayAnim.m_iAnimSeq, 2);
	EXPECT_EQ(Q.m_OverlayAnim.m_StartTime, CFixedTime(8.5f));
	// Bytes claimed where there are none are refused, not read.
	EXPECT_THROW(Q.Read(nullptr, 1), CCException);
	EXPECT_EQ(Q.m_RefreshCount, 5);
}

TEST(AGIPackedWire, EveryTruncationAndBadRecordIsRefusedWithNothingChanged)
{
	CWAGI_Packed P;
	FillFull(P);
	const CBytes l = Written(P);
	CWAGI_Packed Q;
	Q.m_Flags = AGI_PACKED_REFRESHCOUNT;
	Q.m_RefreshCount = 77;
	const CBytes Before = Written(Q);
	for (size_t n = 0; n < l.size(); n++)
	{
		EXPECT_THROW(Q.Read(l.data(), int(n)), CCException) << n;
		EXPECT_EQ(Written(Q), Before) << n;
	}

	struct SCase
	{
		const char* m_pName;
		CBytes m_Bytes;
	};
	const SCase lCases[] = {
		{"unknown state flag", Bytes({0x20})},
		{"unknown token flag", Bytes({0x02, 0x01, 0x00, 0x10})},
		{"token count past the data", Bytes({0x02, 0x05, 0x00, 0x00})},
		{"SIP count past the data", Bytes({0x02, 0x01, 0x00, 0x04, 0x02, 0, 0, 0, 0})},
		{"removed-token count past the data", Bytes({0x04, 0x03, 0x01, 0x02})},
		{"removed-SIID count past the data", Bytes({0x02, 0x01, 0x00, 0x08, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})},
		{"nothing", CBytes()},
	};
	for (const SCase& Case : lCases)
	{
		EXPECT_THROW(Q.Read(Case.m_Bytes.data(), int(Case.m_Bytes.size())), CCException) << Case.m_pName;
		EXPECT_EQ(Written(Q), Before) << Case.m_pName;
	}
	try
	{
		Q.Read(l.data(), 3);
		ADD_FAILURE();
	}
	catch (CCException& _Ex)
	{
		EXPECT_NE(std::string(_Ex.GetMessage()).find("cut short"), std::string::npos) << _Ex.GetMessage();
	}
}

TEST(AGIPackedWire, WriteRefusesASmallBufferAndCountsPast255)
{
	CWAGI_Packed P;
	FillFull(P);
	const int Size = P.GetWriteSize();
	CBytes l(size_t(Size), 0xCD);
	EXPECT_THROW(P.Write(l.data(), Size - 1), CCException);
	EXPECT_EQ(l, CBytes(size_t(Size), 0xCD));
	EXPECT_EQ(P.Write(l.data(), Size), Size);

	// 255 SIPs travel and read back; the 256th is refused.
	CWAGI_Packed Big;
	Big.m_Flags = AGI_PACKED_TOKENS;
	CWAGI_Token_Packed* pT = Big.GetTokenFromID_2(1, true);
	for (int i = 0; i < 255; i++)
		*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(fp32(i)), 1), true) = MakeSIP(fp32(i), 1, fp32(i));
	const CBytes lBig = Written(Big);
	EXPECT_EQ(int(lBig.size()), 1 + 1 + 2 + 1 + 255 * 40);
	CWAGI_Packed Back;
	Back.Read(lBig.data(), int(lBig.size()));
	ExpectSame(Big, Back);
	pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(300.0f), 1), true);
	EXPECT_THROW(Big.GetWriteSize(), CCException);
	CBytes lOut(20000, 0);
	EXPECT_THROW(Big.Write(lOut.data(), int(lOut.size())), CCException);
}

TEST(AGIPackedDiff, ChangesTravelAndApply)
{
	// The receiver's state: token 0 with SIPs a, b, c; token 1.
	CWAGI_Packed Old;
	Old.m_Flags = AGI_PACKED_REFRESHCOUNT | AGI_PACKED_RESOURCES | AGI_PACKED_TOKENS;
	Old.m_RefreshCount = 10;
	Old.m_iAGRes = 1;
	Old.m_iALRes = 2;
	CWAGI_Token_Packed* pT = Old.GetTokenFromID_2(0, true);
	pT->m_Flags = AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING;
	pT->m_PlayingSIID = CWAGI_SIID(CFixedTime(2.0f), 2);
	pT->m_EvalTime = CFixedTime(3.0f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(1.0f), 1), true) = MakeSIP(1.0f, 1, 1.0f, 2, 2.0f, 2.5f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(2.0f), 2), true) = MakeSIP(2.0f, 2, 2.0f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(2.5f), 3), true) = MakeSIP(2.5f, 3, -1.0f);
	Old.GetTokenFromID_2(1, true)->m_Flags = AGI_TOKENPACKED_EVALTIME;

	// Nothing changed: an empty difference of one byte.
	CWAGI_Packed Diff;
	Old.CreateDiff(Old, Diff);
	EXPECT_EQ(Written(Diff), Bytes({0x00}));

	// The new state: a pruned, b left, c entered, d new; PSI and time moved; token 1
	// ended, token 4 new; refresh count on.
	CWAGI_Packed New;
	New.m_Flags = Old.m_Flags;
	New.m_RefreshCount = 11;
	New.m_iAGRes = 1;
	New.m_iALRes = 2;
	pT = New.GetTokenFromID_2(0, true);
	pT->m_Flags = AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_SIPS;
	pT->m_PlayingSIID = CWAGI_SIID(CFixedTime(2.5f), 3);
	pT->m_EvalTime = CFixedTime(3.05f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(2.0f), 2), true) = MakeSIP(2.0f, 2, 2.0f, 3, 3.0f, 3.5f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(2.5f), 3), true) = MakeSIP(2.5f, 3, 3.0f);
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(3.0f), 5), true) = MakeSIP(3.0f, 5, -1.0f);
	CWAGI_Token_Packed* pT4 = New.GetTokenFromID_2(4, true);
	pT4->m_Flags = AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_SIPS;
	pT4->m_PlayingSIID = CWAGI_SIID(CFixedTime(3.0f), 6);
	pT4->m_EvalTime = CFixedTime(3.0f);
	*pT4->GetMatchingSIP(CWAGI_SIID(CFixedTime(3.0f), 6), true) = MakeSIP(3.0f, 6, 3.0f);

	New.CreateDiff(Old, Diff);
	EXPECT_EQ(Diff.m_Flags, AGI_PACKED_REFRESHCOUNT | AGI_PACKED_TOKENS | AGI_PACKED_REMOVEDTOKENS);
	EXPECT_EQ(Diff.m_RefreshCount, 11);
	ASSERT_EQ(Diff.m_lTokens.Len(), 2);
	const CWAGI_Token_Packed& D0 = Diff.m_lTokens[0];
	EXPECT_EQ(D0.m_TokenID, 0);
	EXPECT_EQ(D0.m_Flags, AGI_TOKENPACKED_ALLFLAGS);
	ASSERT_EQ(D0.m_lSIPs.Len(), 3); // b changed, c changed, d new
	EXPECT_TRUE(D0.m_lSIPs[0].GetSIID() == CWAGI_SIID(CFixedTime(2.0f), 2));
	EXPECT_TRUE(D0.m_lSIPs[2].GetSIID() == CWAGI_SIID(CFixedTime(3.0f), 5));
	ASSERT_EQ(D0.m_lRemovedSIIDs.Len(), 1);
	EXPECT_TRUE(D0.m_lRemovedSIIDs[0] == CWAGI_SIID(CFixedTime(1.0f), 1));
	const CWAGI_Token_Packed& D4 = Diff.m_lTokens[1];
	EXPECT_EQ(D4.m_TokenID, 4);
	EXPECT_EQ(D4.m_Flags, AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_SIPS);
	ASSERT_EQ(Diff.m_lRemovedTokens.Len(), 1);
	EXPECT_EQ(Diff.m_lRemovedTokens[0], 1);

	// Through the wire and onto the old state, which then holds the new one.
	const CBytes l = Written(Diff);
	CWAGI_Packed Read;
	Read.Read(l.data(), int(l.size()));
	Old.UpdateWithDiff(Read);
	ExpectSame(New, Old);
	CWAGI_Packed Again;
	New.CreateDiff(Old, Again);
	EXPECT_EQ(Again.m_Flags, 0);
	EXPECT_EQ(Again.m_lTokens.Len(), 0);
}

TEST_F(AGIPacked, ARemovedSIIDTheStateLacksWarnsAndFlagsOnlyAccumulate)
{
	CWAGI_Packed S;
	S.m_Flags = AGI_PACKED_REFRESHCOUNT | AGI_PACKED_RESOURCES | AGI_PACKED_TOKENS;
	S.m_iAGRes = 1;
	CWAGI_Token_Packed* pT = S.GetTokenFromID_2(0, true);
	pT->m_Flags = AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_SIPS;
	*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(1.0f), 1), true) = MakeSIP(1.0f, 1, 1.0f);
	const CBytes Before = Written(S);

	CWAGI_Packed D;
	D.m_Flags = AGI_PACKED_TOKENS;
	CWAGI_Token_Packed* pD = D.GetTokenFromID_2(0, true);
	pD->m_Flags = AGI_TOKENPACKED_REMOVEDSIIDS;
	pD->m_lRemovedSIIDs.Add() = CWAGI_SIID(CFixedTime(10.0f), 3);
	S.UpdateWithDiff(D);
	EXPECT_EQ(Lines("WARNING:"),
		std::vector<std::string>{"WARNING: CWAGI_Packed::UpdateWithDiff() - RemSIID <10.000, 3> not found!!!"});
	EXPECT_EQ(Written(S), Before);

	// A diff with only the refresh count and the evaluation time clears no flag.
	D.Clear();
	D.m_Flags = AGI_PACKED_REFRESHCOUNT | AGI_PACKED_TOKENS;
	D.m_RefreshCount = 3;
	pD = D.GetTokenFromID_2(0, true);
	pD->m_Flags = AGI_TOKENPACKED_EVALTIME;
	pD->m_EvalTime = CFixedTime(4.0f);
	S.UpdateWithDiff(D);
	EXPECT_EQ(S.m_Flags, AGI_PACKED_REFRESHCOUNT | AGI_PACKED_RESOURCES | AGI_PACKED_TOKENS);
	EXPECT_EQ(S.m_iAGRes, 1);
	EXPECT_EQ(S.m_RefreshCount, 3);
	EXPECT_EQ(S.m_lTokens[0].m_Flags, AGI_TOKENPACKED_ALLFLAGS & ~AGI_TOKENPACKED_REMOVEDSIIDS);
	EXPECT_EQ(S.m_lTokens[0].m_lSIPs.Len(), 1);
	// A removed token that is not there changes nothing.
	D.Clear();
	D.m_Flags = AGI_PACKED_REMOVEDTOKENS;
	D.m_lRemovedTokens.Add() = 9;
	S.UpdateWithDiff(D);
	EXPECT_EQ(S.m_lTokens.Len(), 1);
}

// The refresh count is the server's word on a client (an update may set any value): a
// refresh past the largest count wraps round instead of overflowing.
TEST_F(AGIPacked, TheRefreshCountWrapsPastItsLargestValue)
{
	m_AGI.Refresh(Context(10.0f));
	m_AGI.m_RefreshCount = 0x7FFFFFFF;
	m_AGI.Refresh(Context(10.05f));
	EXPECT_EQ(m_AGI.m_RefreshCount, int32(-0x7FFFFFFF - 1));
	m_AGI.Refresh(Context(10.1f));
	EXPECT_EQ(m_AGI.m_RefreshCount, int32(-0x7FFFFFFF));
}

TEST_F(AGIPacked, UpdatesOfARunningInstance)
{
	CWAGI_Packed R;
	m_AGI.Refresh(Context(10.0f));
	ASSERT_EQ(m_AGI.GetNumTokens(), 1);

	// Against an empty state: a full state with 0x10 | 0x01 and the tokens.
	CBytes l = Update(m_AGI, R);
	ASSERT_GE(l.size(), 1u);
	EXPECT_EQ(l[0], 0x13);
	CWAGI_Packed Full;
	m_AGI.CreatePackedState(Full);
	ExpectSame(Full, R);

	// A tick without an action: the count and the token's evaluation time.
	m_AGI.Refresh(Context(10.05f));
	l = Update(m_AGI, R);
	ASSERT_EQ(l.size(), 16u);
	EXPECT_EQ(CBytes(l.begin(), l.begin() + 8), Bytes({0x12, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}));
	// Not even refreshed: one byte.
	EXPECT_EQ(Update(m_AGI, R), Bytes({0x00}));

	// A change of one state instance's leave time only: one token record with 0x04 and
	// one SIP.
	m_AGI.GetToken(0)->GetStateInstance(0)->m_LeaveTime = CFixedTime(10.1f);
	l = Update(m_AGI, R);
	ASSERT_EQ(l.size(), 45u);
	EXPECT_EQ(CBytes(l.begin(), l.begin() + 5), Bytes({0x02, 0x01, 0x00, 0x04, 0x01}));
	m_AGI.GetToken(0)->GetStateInstance(0)->m_LeaveTime = CFixedTime(-1.0f);
	Update(m_AGI, R);

	// An overlay starts and stops: 0x08 each time, stopped as (0, -1, -1.0 s). While it
	// plays the graph is frozen, and a refreshed instance costs the flags byte and the
	// count alone.
	m_AGI.SetOverlayAnim(5, 2, 10.1f);
	l = Update(m_AGI, R);
	EXPECT_EQ(l[0], 0x08);
	m_AGI.Refresh(Context(10.1f));
	EXPECT_EQ(Update(m_AGI, R), Bytes({0x10, 0x03, 0x00, 0x00, 0x00}));
	m_AGI.ClearOverlayAnim();
	l = Update(m_AGI, R);
	EXPECT_EQ(l, Bytes({0x08, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

	// An action moves the token: a new SIP, playing and time; the empty receiver again
	// gets a full state with the overlay flag when one plays.
	m_bGo1 = true;
	m_AGI.Refresh(Context(10.2f));
	EXPECT_EQ(m_AGI.GetToken(0)->GetNumStateInstances(), 2) << m_AGI.Log().Str();
	m_AGI.CreatePackedState(Full);
	Update(m_AGI, R);
	// Flags only accumulate: the receiver still says it holds the (stopped) overlay.
	EXPECT_EQ(R.m_Flags, 0x1B);
	Full.m_Flags |= AGI_PACKED_OVERLAY;
	ExpectSame(Full, R);
	m_AGI.SetOverlayAnim(5, 2, 10.2f);
	CWAGI_Packed Empty;
	l.assign(4096, 0);
	EXPECT_GT(m_AGI.OnCreateClientUpdate(l.data(), int(l.size()), &Empty), 100);
	EXPECT_EQ(l[0], 0x1B);
	// A buffer too small for the state: refused, nothing written.
	CBytes lSmall(4, 0xCD);
	EXPECT_THROW(m_AGI.OnCreateClientUpdate(lSmall.data(), 4, &Empty), CCException);
	EXPECT_EQ(lSmall, CBytes(4, 0xCD));
	EXPECT_EQ(m_AGI.OnCreateClientUpdate(nullptr, 4, &Empty), 0);
	EXPECT_EQ(m_AGI.OnCreateClientUpdate(l.data(), 4, nullptr), 0);
	// The receiving end reads nothing without bytes or without a packed state.
	const int n = m_AGI.OnCreateClientUpdate(l.data(), int(l.size()), &Empty);
	EXPECT_EQ(CWAGI::OnClientUpdate(Context(10.2f), l.data(), n, nullptr, &m_AGI), 0);
	EXPECT_EQ(CWAGI::OnClientUpdate(Context(10.2f), nullptr, n, &Empty, &m_AGI), 0);
	EXPECT_EQ(Empty.m_Flags, 0);
}

TEST(AGIPackedDiff, AnUpdateThatGrowsATokenPast255SIPsIsRefused)
{
	// The receiver holds 200 SIPs of token 2; an update adds 55 more (the limit), then
	// another one past it.
	CWAGI_Packed S;
	S.m_Flags = AGI_PACKED_TOKENS;
	CWAGI_Token_Packed* pT = S.GetTokenFromID_2(2, true);
	for (int i = 0; i < 200; i++)
		*pT->GetMatchingSIP(CWAGI_SIID(CFixedTime(fp32(i)), 1), true) = MakeSIP(fp32(i), 1, fp32(i));
	auto Update = [](int _From, int _n) {
		CWAGI_Packed D;
		D.m_Flags = AGI_PACKED_TOKENS;
		CWAGI_Token_Packed* pD = D.GetTokenFromID_2(2, true);
		for (int i = _From; i < _From + _n; i++)
			*pD->GetMatchingSIP(CWAGI_SIID(CFixedTime(fp32(i)), 1), true) = MakeSIP(fp32(i), 1, fp32(i));
		return Written(D);
	};
	CBytes l = Update(150, 105); // 50 known, 55 new
	EXPECT_EQ(CWAGI::OnClientUpdate(CWAGI_Context(), l.data(), int(l.size()), &S, nullptr), int(l.size()));
	EXPECT_EQ(S.m_lTokens[0].m_lSIPs.Len(), 255);
	const CBytes Before = Written(S);
	l = Update(255, 1);
	EXPECT_THROW(CWAGI::OnClientUpdate(CWAGI_Context(), l.data(), int(l.size()), &S, nullptr), CCException);
	EXPECT_EQ(Written(S), Before);
}

TEST(AGIPackedWire, Dumps)
{
	CWAGI_Packed P;
	FillFull(P);
	const std::string Text = P.Log().Str();
	EXPECT_EQ(Text.substr(0, Text.find('\n')), ", Flags [RT], iAGRes 7, iALRes -9, nTokens 2");
	EXPECT_NE(Text.find("  Token: ID 0, Flags [PSR], PSI <10.50, 4>, nSIPs 2, nRemSIIDs 1"), std::string::npos);
	EXPECT_NE(Text.find("    SIP 0: <QT 9.000, iEA 1, ET 9.000, iLA 4, LT 10.500>"), std::string::npos);
	EXPECT_NE(Text.find("    RemSIIDs:   <QT 3.000, iEA 2>"), std::string::npos);
	EXPECT_NE(Text.find("  Token: ID 5, Flags [psr], PSI <-1.00, -1>, nSIPs 0, nRemSIIDs 0"), std::string::npos);
}
