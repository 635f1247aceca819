// The device file fields of a TCP scale on the simulator, as the transfer
// program's converter writes them (road_helper.py devfile KEY=VALUE...).
#pragma once

namespace road {

inline constexpr const char* kDeviceFields[] = {
    "DDID=1",   "RETR=1", "LOZE=3", "INMO=1", "AUSW=100", "RCMD=0", "TOUT=0", "MTMO=0", "IAKT=N",
    "IDNA=UHR", "STYP=S", "PASS=0", "MOTY=0", "MENU=0",   "SOUT=0", "FLOW=0", "KENN=0", "COMP=0",
    "PACK=0",   "BLCK=0", "BAUD=0", "PFTI=0", "FRTI=0",   "WIND=0", "SYNC=0", "SYNT=0", "IDLE=0",
    "DSTA=0",   "SRCA=0", "DBIT=0", "STOP=0", "BCHK=0",   "INTL=0"};

}  // namespace road
