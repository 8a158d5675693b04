/* An application written in C that calls every function of the library
   through its headers, on the API tests' database (two files, three vracs,
   auxiliary fields MY_FIELD, NOM and C in file 0). It answers 0 when every
   call answered as expected, else the line of the first that did not. */
#include <string.h>

#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_indexes.h"
#include "capi/zv_info.h"
#include "capi/zv_keys.h"
#include "capi/zv_locks.h"
#include "capi/zv_notify.h"
#include "capi/zv_paths.h"
#include "capi/zv_save.h"
#include "capi/zv_settings.h"
#include "capi/zv_sql.h"
#include "capi/zv_stamps.h"
#include "capi/zv_temp.h"
#include "capi/zv_users.h"
#include "capi/zv_versions.h"

/* __LINE__ expands where the macro is used, so the number returned is that of the failing call. It
   leaves the enclosing function at once, and the calls after it, closing included, do not run. The
   call is evaluated once, and the do/while makes the whole a single statement. */
#define EXPECT(call, want)       \
  do {                           \
    if ((call) != (want)) return __LINE__; \
  } while (0)

/* Given to ZV_Init as the notification callback. It answers 0 to every phase; the void casts only
   mark the parameters as unused. */
static int16_t Ignore(int16_t h, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t d, int32_t e) {
  (void)h, (void)phase, (void)a, (void)b, (void)c, (void)d, (void)e;
  return 0;
}

/* Passed to ZV_NewIndex as the record callback; it answers 1 whatever record it is shown. */
static int16_t TakeAll(int32_t context, void* record) {
  (void)context, (void)record;
  return 1;
}

/* The order of the sections matters: h comes from ZV_Ouvre, pos from the first record stored, and
   both serve to the end. `path` must be spelled exactly as ZV_GetBaseFullName returns it, since
   the two are compared. `created` names a second database, which is created but never opened here
   and serves later as the target of a link. */
int CEveryFunction(void* module, const char* path, const char* created, int16_t resource) {
  int16_t h = -1, s = 0, t = 0, idx[1] = {0};
  int32_t l = 0, pos = 0, moved = 0;
  uint32_t u = 0;
  /* Where a call fills two strings, the second starts at text + 100, which leaves 100 bytes for
     the first and 200 for the second. */
  char text[300];
  /* record and other have the 24 bytes that ZV_GetRecordLen reports for file 0, and aux the 14
     that ZV_GetAuxDataLen reports. A change of the description must change these sizes too. */
  uint8_t record[24], other[24], key[128], keyb[128], aux[14];
  ZVDEFSSINDEX segments[16];
  ZVDEFFILEINDEX def;
  /* One entry for each of the three auxiliary fields of file 0, as ZV_GetAuxDataStruct fills them
     in one call. */
  ZVDEFAUXFIELD fields[3];
  ZVGUID guid;
  ZVUSERDESC user;
  ZVFILELOCKDESC locks[2];
  void* ptr = 0;
  void* saved;

  /* The library and its databases. */
  EXPECT(ZV_Init(Ignore, 1, 100, "c program", 0x30001), 0);
  ZV_SetCreator(0x43505247);
  ZV_SetNbConnection(2);
  EXPECT(ZV_Create(module, created, 0, 7, 0x44415441, 0x5A565443, 102400, resource), 0);
  EXPECT(ZV_Ouvre(module, path, 0, 7, resource, &h), 0);
  EXPECT(ZV_GetNbOpenBase(&s), 0);
  /* One, not two: ZV_Create leaves the new database closed, so only the one from ZV_Ouvre counts. */
  EXPECT(s, 1);
  EXPECT(ZV_GetIndBaseRef(0, &s), 0);
  EXPECT(s, h);
  EXPECT(ZV_GetVers(), 0x60000);
  /* The same number that was given to ZV_Init. */
  EXPECT(ZV_GetVersInterface(), 0x30001);
  EXPECT(ZV_GetBaseResVers(module, (uint16_t)resource, &l), 0);
  EXPECT(ZV_GetFileResVers(module, (uint16_t)resource, &l), 0);

  /* Information and settings. */
  EXPECT(ZV_GetBaseFree(h, &u), 0);
  EXPECT(ZV_SetBaseLen(h, 1024), 0);
  EXPECT(ZV_GetBaseLen(h, &u), 0);
  EXPECT(ZV_GetBaseVers(h, &l), 0);
  EXPECT(l, 0x60000);
  EXPECT(ZV_GetFileVers(h, &l), 0);
  EXPECT(ZV_GetBaseCreator(h, &l), 0);
  EXPECT(ZV_GetBaseType(h, &l), 0);
  EXPECT(ZV_GetRecordNb(h, &s), 0);
  EXPECT(s, 2);
  EXPECT(ZV_GetVracNb(h, &s), 0);
  EXPECT(s, 3);
  EXPECT(ZV_GetRecordLen(h, 0, &s), 0);
  EXPECT(s, 24);
  EXPECT(ZV_GetAcces(h, &s), 0);
  EXPECT(s, 1);
  EXPECT(ZV_GetBaseName(h, text), 0);
  EXPECT(ZV_GetBaseFullName(h, text), 0);
  EXPECT(strcmp(text, path), 0);
  EXPECT(ZV_GetBaseResId(h, &ptr, &s), 0);
  EXPECT(ZV_GetModif(h, &l), 0);
  EXPECT(ZV_GetBaseMode(h, &s), 0);
  EXPECT(ZV_SetBaseMode(h, 7), 0);
  EXPECT(ZV_GetCreatMode(h, &s), 0);
  EXPECT(ZV_ICache(h, 1), 0);
  EXPECT(ZV_SetGrowSize(h, 8192), 0);
  EXPECT(ZV_GetGrowSize(h, &u), 0);
  EXPECT(u, 8192);
  EXPECT(ZV_SetInterface(h, 2), 0);
  EXPECT(ZV_GetInterface(h), 2);

  /* Records, cursors and vracs. */
  memset(record, 0, sizeof record);
  /* The two records differ in bytes 0 and 4: the first has 1 in both, the second 2. */
  record[0] = 1, record[4] = 1;
  EXPECT(ZV_Acces(h, 2, 0, record), 0);
  /* Taken before the second record is stored, so pos is the position of the first. The later calls
     on locks, stamps and auxiliary data all use it. */
  EXPECT(ZV_GetRecordPos(h, 0, &pos), 0);
  record[0] = 2, record[4] = 2;
  EXPECT(ZV_Acces(h, 2, 0, record), 0);
  EXPECT(ZV_SetRecordPos(h, 0, pos, other), 0);
  EXPECT(ZV_LectNb(h, 0, 1, other), 0);
  EXPECT(ZV_GetRelative(h, 0, 1, other, &moved), 0);
  /* A step of one was asked for and must be reported as made in full, for which two records are
     enough. */
  EXPECT(moved, 1);
  /* u still holds the 8192 read back from ZV_GetGrowSize, so it is cleared before ZV_GetDirect
     receives its address. */
  u = 0;
  EXPECT(ZV_GetDirect(h, &s, &u, &t, text, idx), 0);
  EXPECT(ZV_Count(h, 0, 0, 0, &l), 0);
  EXPECT(ZV_LastFirst(h, 0, pos, &s), 0);
  EXPECT(ZV_GetNbElem(h, 0, 0, &l), 0);
  EXPECT(l, 2);
  ZV_GetFI(h, 0);
  EXPECT(ZV_GetIndMod(h, 0, (int16_t*)key), 0);
  /* The length 8 counts the seven letters and their terminating zero, so what ZV_LitVrac reads
     back is a complete string for strcmp. */
  EXPECT(ZV_EcritVrac(h, 1, 8, (void*)"vracvra"), 0);
  EXPECT(ZV_LitVrac(h, 1, 8, text), 0);
  EXPECT(strcmp(text, "vracvra"), 0);
  EXPECT(ZV_WalkTree(h, 0, &l), 0);
  EXPECT(l, 2);

  /* Keys. */
  EXPECT(ZV_GetIndex(h, 0, key, record), 0);
  EXPECT(ZV_SetIndex(h, 0, key, other), 0);
  EXPECT(ZV_GetIndex(h, 0, keyb, other), 0);
  EXPECT(ZV_CmpIndex(h, 0, key, keyb, &s), 0);
  EXPECT(s, 0);

  /* Indexes. */
  EXPECT(ZV_GetIndexNb(h, 0, &s), 0);
  EXPECT(s, 2);
  EXPECT(ZV_GetIndIndex(h, 0, 1, &s), 0);
  EXPECT(s, 1);
  /* File 0 has two indexes, at ranks 0 and 1, so rank 2 is the first one refused. */
  EXPECT(ZV_GetIndIndex(h, 0, 2, &s), -2374);
  EXPECT(ZV_GetIndexInd(h, 2, &s), 0);
  EXPECT(ZV_GetIndexRecord(h, 2, &s), 0);
  /* Index numbers run through the whole database: file 0 has 0 and 1, so index 2 belongs to file
     1. */
  EXPECT(s, 1);
  EXPECT(ZV_GetIndexDesc(h, 0, segments, &s), 0);
  EXPECT(s, 0);
  EXPECT(ZV_GetIndexFlag(h, 1, &s), 0);
  EXPECT(s, 8);
  EXPECT(ZV_GetIndexLen(h, 0, &s), 0);
  EXPECT(s, 4);
  EXPECT(ZV_IsRecInIndex(h, 0, pos), 1);
  EXPECT(ZV_IsRecIndexModified(h, 0, pos), 0);
  EXPECT(ZV_IsValidPos(h, 0, pos), 1);

  /* Temporary files and indexes. */
  memset(&def, 0, sizeof def);
  def.segments[0].length = 4, def.segments[0].type = 24;
  EXPECT(ZV_NewFile(h, 8, 1, &def, idx, &t), 0);
  EXPECT(ZV_NewIndex(h, 0, 0, 0, segments, 0, 0, 0, TakeAll, &s), 0);
  EXPECT(ZV_DisposeIndex(h, s), 0);
  /* Empty, then one entry. */
  EXPECT(ZV_NewIndex(h, 0, 0, 0, segments, 0, -1, -1, 0, &s), 0);
  EXPECT(ZV_AddIndex(h, s, pos, record), 0);
  EXPECT(ZV_DisposeIndex(h, s), 0);
  /* t still holds the file number from ZV_NewFile, as no call in between writes to it. */
  EXPECT(ZV_DisposeFile(h, t), 0);

  /* Stamps and replication. */
  EXPECT(ZV_SetRecordProt(h, 0, pos, 3), 0);
  EXPECT(ZV_GetRecordProt(h, 0, pos, &s), 0);
  EXPECT(s, 3);
  EXPECT(ZV_SetRecordModification(h, 0, pos, 0, 0x41424344, 0), 0);
  EXPECT(ZV_GetRecordModification(h, 0, pos, &s, &l, 0), 0);
  EXPECT(l, 0x41424344);
  EXPECT(ZV_BaseReplicate(h), 0);
  EXPECT(ZV_SetBaseReplication(h, 12), 0);
  EXPECT(ZV_GetBaseReplication(h, &l), 0);
  EXPECT(l, 12);
  EXPECT(ZV_GetBaseGUID(h, &guid), 0);
  EXPECT(ZV_SetBaseGUID(h, &guid), 0);

  /* Auxiliary fields and data. */
  EXPECT(ZV_GetAuxMaxField(h, &s), 0);
  EXPECT(ZV_GetAuxNbField(h, &s), 0);
  EXPECT(s, 3);
  EXPECT(ZV_GetAuxDataLen(h, 0, &s), 0);
  EXPECT(s, 14);
  EXPECT(ZV_GetAuxDataNbField(h, 0, &s), 0);
  EXPECT(s, 3);
  EXPECT(ZV_GetAuxDataStruct(h, 0, fields), 0);
  /* Gives back the structure just read, so the field definitions stay as they were for the calls
     below. */
  EXPECT(ZV_SetAuxDataStruct(h, 0, 3, fields), 0);
  EXPECT(ZV_GetAuxDataFStruct(h, 0, 1, &fields[0]), 0);
  EXPECT(ZV_GetAuxFieldInd(h, 0, &fields[0], &s), 0);
  /* Field 1 was read by its rank, and looking up that description must lead back to rank 1. */
  EXPECT(s, 1);
  memset(aux, 0, sizeof aux);
  l = 77;
  EXPECT(ZV_SetAuxDataField(h, 0, 0, aux, &l), 0);
  EXPECT(ZV_SetAuxData(h, 0, pos, aux), 0);
  /* Both aux and l are cleared before reading, so the 77 checked below can only come from the
     stored data. */
  memset(aux, 0, sizeof aux);
  EXPECT(ZV_GetAuxData(h, 0, pos, aux), 0);
  l = 0;
  EXPECT(ZV_GetAuxDataField(h, 0, 0, aux, &l), 0);
  EXPECT(l, 77);
  /* The same code as the four refused ZV_Sql functions answer further down on this database. */
  EXPECT(ZV_AuxDataEvaluate(h, 0, pos), -2430);

  /* Paths and links. */
  EXPECT(ZV_SetPath(h, path, text), 0);
  EXPECT(ZV_GetPath(h, text, text + 100), 0);
  EXPECT(ZV_GetMultimediaPath(h, "picture", "a.png", text), 0);
  EXPECT(ZV_SetBaseLink(h, 5, created), 0);
  EXPECT(ZV_GetBaseLink(h, 5, text), 0);
  EXPECT(ZV_GetBaseLinkNb(h, &s), 0);
  EXPECT(s, 1);
  EXPECT(ZV_GetBaseLinkInd(h, 0, &l, text), 0);
  /* Rank 0 is the only link, and l receives the number it was set under, 5. */
  EXPECT(l, 5);

  /* Locks, users, messages, notifications. */
  EXPECT(ZV_LockFile(h, 0, 1), 0);
  EXPECT(ZV_UnLockFile(h, 0, 1), 0);
  EXPECT(ZV_LockRecord(h, 0, 1, pos), 0);
  EXPECT(ZV_UnLockRecord(h, 0, 1, pos), 0);
  EXPECT(ZV_LockVrac(h, 1, 1), 0);
  EXPECT(ZV_UnLockVrac(h, 1, 1), 0);
  /* Each lock above was released with the arguments it was taken with, so these three questions
     must all answer 0. */
  EXPECT(ZV_IsFileLockDl(h, 0), 0);
  EXPECT(ZV_IsFileLockMo(h, 0), 0);
  EXPECT(ZV_IsRecLockMo(h, 0, pos), 0);
  EXPECT(ZV_GetFileLockDesc(h, 0, locks), 0);
  EXPECT(ZV_GetUserNb(h, &s), 0);
  EXPECT(ZV_GetUser(h, &s), 0);
  EXPECT(ZV_GetUserName(h, text), 0);
  EXPECT(ZV_GetUserIDName(h, 0, text), 0);
  EXPECT(ZV_GetUserDesc(h, 0, &user), 0);
  /* User 0 is this program, under the name it gave to ZV_Init. */
  EXPECT(strcmp(user.name, "c program"), 0);
  EXPECT(ZV_GetUserConnected(h, &s, text), 0);
  EXPECT(ZV_GetServeurDesc(h, text), 0);
  EXPECT(ZV_RegisterUser(h), 0);
  EXPECT(ZV_UnRegisterUser(h), 0);
  EXPECT(ZV_RegisterMessage(h), 0);
  EXPECT(ZV_UnRegisterMessage(h), 0);
  EXPECT(ZV_SendMessage(h, 0, "hello"), 0);
  /* The answer is 1, not 0: the registration for messages was withdrawn before the message was
     sent. */
  EXPECT(ZV_ReceiveMessage(h, text, text + 100), 1);
  EXPECT(ZV_RegisterFile(h, 1), 0);
  EXPECT(ZV_UnRegisterFile(h, 1), 0);
  EXPECT(ZV_Notify(h, 0, 4, 0, 3, 0), 0);
  EXPECT(ZV_Poll(h), 1);
  EXPECT(ZV_Poll(-1), 1);

  /* SQL. */
  EXPECT(ZV_SqlGetDatabaseType(h, &s), 0);
  EXPECT(ZV_SqlGetServeur(h, text), 0);
  EXPECT(ZV_SqlGetDatabase(h, text), 0);
  EXPECT(ZV_SqlGetConnection(h, &ptr), -2430);
  EXPECT(ZV_SqlNewIndex(h, 0, 0, 0, 0, &s), -2430);
  EXPECT(ZV_SqlNewFile(h, 0, 0, 1, 0, 0, 0, 0), -2430);
  EXPECT(ZV_SqlGetIndexName(h, 0, text), -2430);
  EXPECT(ZV_SqlGetFileName(h, 0, text), -2430);

  /* Positions around application code; the record goes. */
  saved = ZV_Save();
  /* The pointer is compared inside the call argument, so that EXPECT checks a plain 1. */
  EXPECT(saved != 0, 1);
  ZV_Restore(saved);
  /* Goes back to the first record and reloads it, since record last held the second one; the two
     ZV_Acces calls below then work from it. */
  EXPECT(ZV_SetRecordPos(h, 0, pos, record), 0);
  EXPECT(ZV_Acces(h, 3, 0, record), 0);
  EXPECT(ZV_Acces(h, 4, 0, record), 0);

  /* The database is closed before the library is ended, and both must answer 0. */
  EXPECT(ZV_Ferme(h), 0);
  EXPECT(ZV_End(), 0);
  return 0;
}
