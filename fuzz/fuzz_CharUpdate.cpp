// Reads arbitrary bytes as a character's client update (OnClientUpdate) and as a
// character's client save (OnClientLoad), each on a client copy that already holds a
// state, and feeds the copy every truncation of an update the character itself wrote.
// Any fault must be a CCException, and a refused input leaves the copy as it was.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "MFile.h"
#include "TestSystem.h"

#include <cstring>
#include <vector>

namespace
{
// The copy's core record, its client data's variables, time scale and tick.
std::vector<uint8> State(CWObject_Client* _pCopy)
{
	TList_Vector<uint8> lFile;
	{
		CCFile File;
		File.Open(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		_pCopy->OnClientSave(&File);
		File.Close();
	}
	std::vector<uint8> l(lFile.GetBasePtr(), lFile.GetBasePtr() + lFile.Len());
	if (CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(_pCopy))
	{
		std::vector<uint8> v(8192);
		CAutoVarCursor c(v.data(), v.data() + v.size());
		pCD->AutoVar_Serialize(AUTOVAR_OP_PACK, CWO_Character_ClientData::FULLMASK, &c, nullptr);
		l.insert(l.end(), v.data(), c.m_pPos);
		uint8 t[CWO_Character_TimeScale::NETSIZE];
		pCD->m_TimeScale.Pack(t);
		l.insert(l.end(), t, t + sizeof(t));
		for (int32 w : {pCD->m_ControlInt0, pCD->m_ControlInt1, pCD->m_GameTick})
			l.insert(l.end(), reinterpret_cast<uint8*>(&w), reinterpret_cast<uint8*>(&w) + 4);
	}
	return l;
}

struct CSetup
{
	TPtr<CWObject_Character> m_spChar;
	TPtr<CWObject_Client> m_spMirror; // the server's mirror of the client, which reads each update
	std::vector<uint8> m_First, m_Second;

	CSetup()
	{
		m_spChar = new CWObject_Character;
		m_spChar->m_iObject = 5;
		m_spChar->m_iClass = 7;
		m_spChar->m_ClientFlags |= 0x20;
		CWObject_Character::InitClientObjects(m_spChar, nullptr);
		CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(m_spChar.Get());
		pCD->m_Name.Edit().Set("Fuzz");
		pCD->m_Name.MarkDirty();
		m_spMirror = new CWObject_Client;
		m_spMirror->m_iObject = 5;
		m_First = Update(CWO_Character_ClientData::FULLMASK);
		CWObject_Character::OnClientUpdate(m_spMirror, nullptr, m_First.data(), int(m_First.size()));
		pCD->m_AnimGraph.m_RefreshCount = 4;
		pCD->m_Health = uint8(9);
		pCD->m_ControlInt1 = -3;
		pCD->SetTimeScale(0.5f, 1.0f, CFixedTime(2.0f));
		m_spChar->m_Pos.k[3][1] += 4.0f;
		m_Second = Update(0x0001);
	}
	std::vector<uint8> Update(uint32 _Groups)
	{
		const uint32 lEntry[2] = {0, _Groups << 16};
		std::vector<uint8> l(4096);
		l.resize(size_t(m_spChar->OnCreateClientUpdate(0, lEntry, m_spMirror, l.data(), int(l.size()), 0)));
		return l;
	}
	TPtr<CWObject_Client> NewCopy()
	{
		TPtr<CWObject_Client> spCopy = new CWObject_Client;
		spCopy->m_iObject = 5;
		CWObject_Character::OnClientUpdate(spCopy, nullptr, m_First.data(), int(m_First.size()));
		return spCopy;
	}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	static CSetup* s_pSetup = new CSetup;
	CSetup& S = *s_pSetup;
	std::vector<uint8> lBytes(_pData, _pData + _Size);

	// The bytes as an update.
	TPtr<CWObject_Client> spCopy = S.NewCopy();
	std::vector<uint8> Before = State(spCopy);
	try
	{
		const int n = CWObject_Character::OnClientUpdate(spCopy, nullptr, lBytes.data(), int(lBytes.size()));
		if (n < 0 || n > int(lBytes.size()))
			__builtin_trap();
	}
	catch (CCException&)
	{
		if (State(spCopy) != Before)
			__builtin_trap();
	}

	// The bytes as a client save.
	spCopy = S.NewCopy();
	Before = State(spCopy);
	try
	{
		TList_Vector<uint8> lFile;
		for (uint8 b : lBytes)
			lFile.Add(b);
		CCFile File;
		File.Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
		CWObject_Character::OnClientLoad(spCopy, nullptr, &File, nullptr, 0);
	}
	catch (CCException&)
	{
		if (State(spCopy) != Before)
			__builtin_trap();
	}

	// One truncation of the recorded update, chosen by the input.
	if (!S.m_Second.empty())
	{
		const size_t n = _Size % S.m_Second.size();
		spCopy = S.NewCopy();
		Before = State(spCopy);
		bool bThrown = false;
		try
		{
			CWObject_Character::OnClientUpdate(spCopy, nullptr, S.m_Second.data(), int(n));
		}
		catch (CCException&)
		{
			bThrown = true;
		}
		if (!bThrown || State(spCopy) != Before)
			__builtin_trap();
	}
	return 0;
}
