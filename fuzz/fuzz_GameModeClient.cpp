// Reads arbitrary bytes as updates of the game-mode object's client data
// (AutoVar_Unpack, repeated while bytes remain), then every truncation of a full update
// of a sample. Any fault must be a CCException, and a refused update leaves the copy as
// it was. The same bytes, 36 at a time and then every truncation of each block, are
// game commands of a client's entry (message 129, no world server): a refused command
// leaves the entry as it was.
#include "WObj_GameMod.h"

#include "WControlFrame.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
typedef CWObject_Quorvel::CClientData CGameCD;

std::vector<uint8> FullState(CGameCD& _CD)
{
	std::vector<uint8> lBuf(512);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	_CD.AutoVar_Serialize(AUTOVAR_OP_PACK, CGameCD::FULLMASK, &Cursor, nullptr);
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}

// Unpacks from the cursor; a refusal must change nothing. False when it was refused.
bool UnpackChecked(CGameCD& _CD, CAutoVarCursor& _Cursor)
{
	const std::vector<uint8> lBefore = FullState(_CD);
	const uint8* pPos = _Cursor.m_pPos;
	try
	{
		_CD.AutoVar_Unpack(_Cursor, nullptr);
	}
	catch (CCException&)
	{
		if (FullState(_CD) != lBefore)
			abort();
		return false;
	}
	if (_Cursor.m_pPos == pPos)
		return false;
	if (_CD.AnimFileCount() < 0 || _CD.AnimFileCount() > CQuorvel_AnimFileTable::MAXFILES)
		abort();
	return true;
}

// One message-129 block through the game mode; a refusal must leave the entry alone.
void CommandChecked(CWObject_Quorvel& _Game, const uint8* _pData, int _Size)
{
	CQuorvelChar* pChar = _Game.GetChar(0);
	const uint32 Flags = pChar->m_Flags;
	const int nChars = _Game.GetNumChars();
	CWObject_Message Msg(OBJMSG_QGAME_CLIENTCOMMAND, 0, 0);
	Msg.m_pData = const_cast<uint8*>(_pData);
	Msg.m_DataSize = _Size;
	if (_Game.OnMessage(Msg) == 0 && (pChar->m_Flags != Flags || _Game.GetNumChars() != nChars))
		abort();
	if (_Size != int(sizeof(CCmd)) && _Game.OnMessage(Msg) != 0)
		abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);

	CGameCD CD;
	CD.m_SurvivalKills = 12;
	CAutoVarCursor Cursor(lBytes.data(), lBytes.data() + lBytes.size());
	while (Cursor.m_pPos < Cursor.m_pEnd)
		if (!UnpackChecked(CD, Cursor))
			break;

	// Every truncation of a full update of what was read.
	std::vector<uint8> lFull(512);
	CAutoVarCursor Out(lFull.data(), lFull.data() + lFull.size());
	CD.AutoVar_Pack(CGameCD::FULLMASK, Out, nullptr);
	lFull.resize(size_t(Out.m_pPos - lFull.data()));
	for (size_t n = 0; n < lFull.size(); n++)
	{
		std::vector<uint8> lCut(lFull.begin(), lFull.begin() + std::ptrdiff_t(n));
		CGameCD Copy;
		Copy.m_SurvivalKills = 5;
		CAutoVarCursor In(lCut.data(), lCut.data() + lCut.size());
		if (n > 0 && UnpackChecked(Copy, In))
			abort();
	}

	// Game commands.
	CWObject_Quorvel Game;
	TPtr<CQuorvelChar> spChar = Game.CreateChar();
	spChar->m_iPlayer = 0;
	spChar->m_iClient = 0;
	for (size_t At = 0; At + sizeof(CCmd) <= lBytes.size() && At < 64 * sizeof(CCmd); At += sizeof(CCmd))
		for (size_t n = 0; n <= sizeof(CCmd); n++)
			CommandChecked(Game, lBytes.data() + At, int(n));
	return 0;
}
